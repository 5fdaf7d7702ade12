#include "tango/SupplyAttributes.h"

#include "instrument/Kelvane.h"
#include "tests/support/BusFixture.h"

#include <gtest/gtest.h>

using tango_server::Quantity;
using tango_server::Value;

class SupplyAttributes : public testing_support::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        connectSupply();
    }
};

TEST_F(SupplyAttributes, EachReadIsThePanelsQueryAndItsValue) {
    struct Case {
        Quantity quantity;
        std::string written;
        Value value;
    };
    const Case cases[] = {
        {Quantity::Voltage, "VSET?", 0.0},
        {Quantity::OutputVoltage, "VOUT? ", 0.0},
        {Quantity::OutputCurrent, "IOUT? ", 0.0},
        {Quantity::VoltageLimit, "VMAX?", 60.0},
        {Quantity::CurrentLimit, "IMAX?", 10.0},
        {Quantity::Output, "OUT?", true},
        {Quantity::AuxA, "AUXA?", false},
        {Quantity::Foldback, "FOLD?", int16_t{0}},
        {Quantity::FaultRegister, "FAULT?", int16_t{0}},
        {Quantity::Faults, "FAULT?", std::string()},
        {Quantity::Identity, "ID?", std::string("SIMULATED 60V 10A")},
    };
    for (const Case& c : cases) {
        bus->clearTranscript();
        EXPECT_EQ(tango_server::readQuantity(supply(), c.quantity), c.value)
            << tango_server::shapeOf(c.quantity).name;
        EXPECT_EQ(bus->writes(), std::vector<std::string>{c.written});
    }
}

TEST_F(SupplyAttributes, NoUsableReplyIsNoValueNeverZero) {
    bus->answerNextQuery("VOUT garbage\r\n");
    EXPECT_EQ(tango_server::readQuantity(supply(), Quantity::OutputVoltage), Value());
    bus->answerNextQuery("OUT 7\r\n");
    EXPECT_EQ(tango_server::readQuantity(supply(), Quantity::Output), Value());
    bus->answerNextQuery("FOLD 3\r\n");
    EXPECT_EQ(tango_server::readQuantity(supply(), Quantity::Foldback), Value());
}

TEST_F(SupplyAttributes, WritesAreThePanelsSettings) {
    struct Case {
        Quantity quantity;
        Value value;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {Quantity::Voltage, 12.5, {"VSET  12.5"}},
        {Quantity::Current, 0.5, {"ISET  0.5"}},
        {Quantity::OverVoltage, 30.0, {"OVSET  30"}},
        {Quantity::Delay, 2.5, {"DLY  2.5"}},
        {Quantity::Output, false, {"OUT  0"}},
        {Quantity::Hold, true, {"HOLD  1"}},
        {Quantity::Foldback, int16_t{2}, {"FOLD  2"}},
        // as the Fault Mask dialog: all unmasked, then the conditions not reported masked
        {Quantity::FaultMask, int16_t{0x1CFB & ~8}, {"MASK  0", "MASK  8"}},
    };
    for (const Case& c : cases) {
        bus->clearTranscript();
        tango_server::writeSetting(supply(), c.quantity, c.value);
        EXPECT_EQ(bus->writes(), c.written) << tango_server::shapeOf(c.quantity).name;
        EXPECT_EQ(supply().ERR(), 0) << tango_server::shapeOf(c.quantity).name;
    }
    EXPECT_EQ(tango_server::readQuantity(supply(), Quantity::FaultMask),
              Value(int16_t{0x1CFB & ~8}));
}

TEST(SupplyAttributeNames, EveryAttributeIsFoundByItsNameInAnyCase) {
    for (const auto& shape : tango_server::attributeShapes()) {
        EXPECT_EQ(&tango_server::shapeOf(shape.quantity), &shape);
        std::string lower(shape.name);
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_EQ(tango_server::findAttribute(lower), &shape);
    }
    EXPECT_EQ(tango_server::findAttribute("State"), nullptr);
}
