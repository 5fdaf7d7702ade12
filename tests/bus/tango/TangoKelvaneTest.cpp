/*
 * Checks TangoKelvane, the instrument object that reaches the supply through a control-system
 * device instead of a bus, against a fake device. FakeLink hands each call to one shared
 * FakeDevice, which logs the operation, can be stopped to fail every call, and can fail one named
 * operation once. The fixture's opener records each device name it is asked to open. The tests
 * follow the order of calls on connect, the attribute or command behind each member, value
 * conversion, and how a refused setting becomes the next error-register read. They also cover
 * failure reports, read-only access, unchanged switches and the bus-only members.
 */
#include "bus/tango/TangoKelvane.h"

#include "instrument/DriverFailure.h"
#include "tests/support/OperatorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using tango_client::DeviceError;
using tango_client::TangoKelvane;
using tango_client::Value;

namespace {

// A device as the control system would serve it: attributes by name, a log of every call.
struct FakeDevice {
    // ConnectDevice refuses a device whose class is anything else.
    std::string deviceClass = "OrvandelSupply";
    bool readOnly = false;
    // Read at connect, and then reported as MaxVoltage and MaxCurrent.
    std::map<std::string, Value> attributes{{"VoltageLimit", 20.0}, {"CurrentLimit", 5.0}};
    std::vector<std::string> calls;
    // The next call of this operation ("write Voltage") fails so.
    std::map<std::string, DeviceError> failures;
    bool stopped = false; // every call fails as with the server gone

    // The call is logged first, so a failed call still shows in calls. A stopped device wins over
    // a planned failure, and a planned failure is used up by the one call it fails.
    void check(const std::string& operation) {
        calls.push_back(operation);
        if (stopped) {
            throw DeviceError("API_DeviceNotExported",
                              "lab/supply/2 is not exported (hint: start the server)");
        }
        if (const auto failure = failures.find(operation); failure != failures.end()) {
            // Copied before the erase, which frees the element the iterator points to.
            const DeviceError error = failure->second;
            failures.erase(failure);
            throw error;
        }
    }
};

class FakeLink final : public tango_client::DeviceLink {
public:
    explicit FakeLink(FakeDevice& device) : device_(device) {}
    std::string className() override {
        device_.check("class");
        return device_.deviceClass;
    }
    std::string state() override {
        device_.check("state");
        return "ON";
    }
    // Not logged: asking for the access level sends nothing to the device.
    bool readOnly() override { return device_.readOnly; }
    Value read(const std::string& attribute) override {
        device_.check("read " + attribute);
        const auto found = device_.attributes.find(attribute);
        // An unknown attribute reads as an empty Value, which the members treat as no usable
        // reply.
        return found == device_.attributes.end() ? Value() : found->second;
    }
    void write(const std::string& attribute, const Value& value) override {
        device_.check("write " + attribute);
        // A write stores the value, so a later read gets it back.
        device_.attributes[attribute] = value;
    }
    void command(const std::string& name) override { device_.check("command " + name); }

private:
    FakeDevice& device_;
};

class TangoKelvaneTest : public testing_support::OperatorFixture {
protected:
    // Connects, then clears the log, so each test sees only the calls it makes itself.
    TangoKelvane& connected(const std::string& name = "lab/supply/2") {
        EXPECT_EQ(supply.ConnectDevice(name), 1);
        device.calls.clear();
        return supply;
    }

    FakeDevice device;
    std::vector<std::string> opened;
    // Declared after device and opened, so both exist when supply is built. Each open records the
    // name and hands out a fresh link to the same fake device.
    TangoKelvane supply{[this](const std::string& name) {
        opened.push_back(name);
        return std::make_unique<FakeLink>(device);
    }};
};

} // namespace

TEST_F(TangoKelvaneTest, ConnectChecksTheClassReadsTheStateThenTheLimits) {
    EXPECT_EQ(supply.ConnectDevice("lab/supply/2"), 1);
    EXPECT_EQ(opened, std::vector<std::string>{"lab/supply/2"});
    // Connect asks for the class, then the state, then reads both limits, in that order.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"class", "state", "read VoltageLimit",
                                                      "read CurrentLimit"}));
    EXPECT_EQ(supply.MaxVoltage(), 20.0);
    EXPECT_EQ(supply.MaxCurrent(), 5.0);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(TangoKelvaneTest, ADeviceOfAnotherClassIsRefusedWithTheReasonAndNothingElseSent) {
    device.deviceClass = "TangoTest";
    EXPECT_EQ(supply.ConnectDevice("sys/tg_test/1"), -1);
    // Only the class is asked for. A wrong class stops the connection before anything else is
    // sent.
    EXPECT_EQ(device.calls, std::vector<std::string>{"class"});
    ASSERT_EQ(prompt->asked.size(), 1u);
    // The report gives the reason and the description as "reason =" and "desc =" lines joined by
    // CR-LF.
    EXPECT_EQ(prompt->asked[0].text,
              "Error opening device.\r\nreason = not an OrvandelSupply\r\ndesc = sys/tg_test/1 "
              "is a device of class TangoTest; the panel drives devices of class OrvandelSupply");
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    // Not connected: the members send nothing.
    EXPECT_EQ(supply.VOUT(), std::nullopt);
    EXPECT_EQ(device.calls, std::vector<std::string>{"class"});
}

TEST_F(TangoKelvaneTest, EachMemberUsesItsAttributeOrCommand) {
    // Each member paired with the first operation it must send.
    const struct {
        std::function<void(Kelvane&)> call;
        const char* operation;
    } members[] = {
        {[](Kelvane& k) { k.VSET(); }, "read Voltage"},
        {[](Kelvane& k) { k.VSET(12.5); }, "write Voltage"},
        {[](Kelvane& k) { k.ISET(); }, "read Current"},
        {[](Kelvane& k) { k.ISET("0.5"); }, "write Current"},
        {[](Kelvane& k) { k.VOUT(); }, "read OutputVoltage"},
        {[](Kelvane& k) { k.IOUT(); }, "read OutputCurrent"},
        {[](Kelvane& k) { k.VMAX(); }, "read VoltageLimit"},
        {[](Kelvane& k) { k.VMAX(15); }, "write VoltageLimit"},
        {[](Kelvane& k) { k.IMAX(); }, "read CurrentLimit"},
        {[](Kelvane& k) { k.IMAX(2.0); }, "write CurrentLimit"},
        {[](Kelvane& k) { k.OVSET(); }, "read OverVoltage"},
        {[](Kelvane& k) { k.OVSET(22.0); }, "write OverVoltage"},
        {[](Kelvane& k) { k.CLR(); }, "command Clear"},
        {[](Kelvane& k) { k.RST(); }, "command Reset"},
        {[](Kelvane& k) { k.TRG(); }, "command Trigger"},
        {[](Kelvane& k) { k.LOC(); }, "read LocalLockout"},
        {[](Kelvane& k) { k.OUT(); }, "read Output"},
        {[](Kelvane& k) { k.OUT(1); }, "write Output"},
        {[](Kelvane& k) { k.STS(); }, "read StatusRegister"},
        {[](Kelvane& k) { k.ASTS(); }, "read AccumulatedStatus"},
        {[](Kelvane& k) { k.FAULT(); }, "read FaultRegister"},
        {[](Kelvane& k) { k.AUXA(0); }, "write AuxA"},
        {[](Kelvane& k) { k.AUXB(); }, "read AuxB"},
        {[](Kelvane& k) { k.FOLD(2); }, "write Foldback"},
        {[](Kelvane& k) { k.HOLD(1); }, "write Hold"},
        {[](Kelvane& k) { k.UNMASK(); }, "read FaultMask"},
        {[](Kelvane& k) { k.Mask(0x0004); }, "write FaultMask"},
        {[](Kelvane& k) { k.SRQ(); }, "read ServiceRequest"},
        {[](Kelvane& k) { k.DLY(); }, "read Delay"},
        {[](Kelvane& k) { k.DLY(0.25f); }, "write Delay"},
        {[](Kelvane& k) { k.ERR(); }, "read ErrorRegister"},
        {[](Kelvane& k) { k.ID(); }, "read Identity"},
    };
    connected();
    for (const auto& member : members) {
        SCOPED_TRACE(member.operation);
        device.calls.clear();
        member.call(supply);
        supply.ERR(); // a write's settled error is taken, so the next member starts afresh
        ASSERT_FALSE(device.calls.empty());
        // Only the first call is compared, since the ERR call may add a read of its own.
        EXPECT_EQ(device.calls.front(), member.operation);
    }
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(TangoKelvaneTest, ValuesComeBackAsTheBusMembersGiveThem) {
    // Values are stored in the types a device hands on: double, bool, int16_t and string.
    device.attributes["OutputVoltage"] = 12.5;
    device.attributes["Output"] = true;
    device.attributes["Foldback"] = int16_t{2};
    device.attributes["Identity"] = std::string("KELVANE 30-5");
    device.attributes["OutputCurrent"] = Value(); // marked invalid: no usable reply
    connected();
    EXPECT_EQ(supply.VOUT(), 12.5);
    // A bool Output comes back as the int16_t 1 the bus member gives.
    EXPECT_EQ(supply.OUT(), int16_t{1});
    EXPECT_EQ(supply.FOLD(), int16_t{2});
    EXPECT_EQ(supply.ID(), "KELVANE 30-5");
    EXPECT_EQ(supply.IOUT(), std::nullopt);
    // Settings as the device takes them; a value that is no number is not sent.
    EXPECT_EQ(supply.VSET("12.50"), 1.0);
    EXPECT_EQ(std::get<double>(device.attributes["Voltage"]), 12.5);
    EXPECT_EQ(supply.AUXA(1), 1);
    EXPECT_EQ(std::get<bool>(device.attributes["AuxA"]), true);
    // The Fault Mask dialog unmasks all, then masks: the device gets the conditions reported.
    device.calls.clear();
    // Mask(0) sends nothing by itself. Mask(0x0003) then writes the reported conditions once, as
    // 0x1CF8, with bits 0 and 1 left out.
    EXPECT_EQ(supply.Mask(0), 1);
    EXPECT_EQ(supply.Mask(0x0003), 1);
    EXPECT_EQ(device.calls, std::vector<std::string>{"write FaultMask"});
    EXPECT_EQ(std::get<int16_t>(device.attributes["FaultMask"]), 0x1CF8);
    device.calls.clear();
    // Text that is no number, and a switch value other than 0 or 1, give -1 before anything is
    // sent.
    EXPECT_EQ(supply.ISET("twelve"), -1.0);
    EXPECT_EQ(supply.OUT(2), -1);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TangoKelvaneTest, ASettingTheInstrumentRefusedIsTheNextErrorRegisterRead) {
    connected();
    // The write fails with an instrument error whose description starts with the code 7.
    device.failures.emplace("write Voltage",
                            DeviceError("instrument error", "7: Improper Soft Limit."));
    // As on a bus: the write went through, the error register says what the instrument made
    // of it, and no report box is shown for it.
    EXPECT_EQ(supply.VSET(99.0), 1.0);
    EXPECT_EQ(supply.ERR(), int16_t{7});
    // The server read the register after the write: nothing more is asked for it.
    EXPECT_EQ(device.calls, std::vector<std::string>{"write Voltage"});
    // A setting taken leaves 0, known without asking.
    EXPECT_EQ(supply.ISET(1.0), 1.0);
    EXPECT_EQ(supply.ERR(), int16_t{0});
    EXPECT_EQ(device.calls, (std::vector<std::string>{"write Voltage", "write Current"}));
    // Check Error on its own asks the device.
    device.attributes["ErrorRegister"] = int16_t{0};
    EXPECT_EQ(supply.ERR(), int16_t{0});
    EXPECT_EQ(device.calls.back(), "read ErrorRegister");
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(TangoKelvaneTest, AFailedCallShowsTheReportWithTheReasonAndDescription) {
    connected();
    device.stopped = true;
    // Keeps the failure for inspection while the report still goes to the operator.
    instrument::FailureCapture capture(instrument::FailureCapture::Report::ToOperator);
    EXPECT_EQ(supply.VOUT(), std::nullopt);
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text, "Error reading from the power supply.\r\nreason = "
                                     "API_DeviceNotExported\r\ndesc = lab/supply/2 is not "
                                     "exported (hint: start the server)");
    ASSERT_TRUE(capture.failure());
    // The failure names the operation that failed.
    EXPECT_EQ(capture.failure()->call, "read OutputVoltage");
    EXPECT_TRUE(capture.failure()->fromControlSystem());
    EXPECT_EQ(supply.VSET(5.0), -1.0);
    // A failed write shows the sending report's 38-character heading instead.
    EXPECT_EQ(prompt->asked.back().text.substr(0, 38), "Error Sending Command to Power Supply.");
    // Retry taken, the server back: the next action works on the same object.
    device.stopped = false;
    device.attributes["OutputVoltage"] = 3.0;
    EXPECT_EQ(supply.VOUT(), 3.0);
    // The working read adds no report, so there are still two.
    EXPECT_EQ(prompt->asked.size(), 2u);
}

TEST_F(TangoKelvaneTest, CancelInTheReportEndsTheProgramAsOnABus) {
    connected();
    device.stopped = true;
    // The report is answered with Cancel, which surfaces here as a thrown ProgramEnded.
    prompt->answers.push_back(orvandel::PromptAnswer::Cancel);
    EXPECT_THROW(supply.ID(), testing_support::ProgramEnded);
}

TEST_F(TangoKelvaneTest, WithReadAccessOnlySettingsAreRefusedWithTheReasonNothingSent) {
    device.readOnly = true;
    connected();
    EXPECT_TRUE(supply.ReadOnlyAccess());
    EXPECT_EQ(supply.VSET(5.0), -1.0);
    EXPECT_EQ(supply.RST(), -1);
    EXPECT_TRUE(device.calls.empty());
    // One report for each refused setting, two in all.
    ASSERT_EQ(prompt->asked.size(), 2u);
    EXPECT_NE(prompt->asked[0].text.find("reason = read-only access"), std::string::npos);
    // Reads still work.
    device.attributes["OutputVoltage"] = 1.5;
    EXPECT_EQ(supply.VOUT(), 1.5);
}

TEST_F(TangoKelvaneTest, ASwitchLeftAsItWasReadIsNotWrittenBack) {
    device.attributes["LocalLockout"] = int16_t{0};
    device.attributes["ServiceRequest"] = true;
    connected();
    // Reading LOC and SRQ tells the object their present values.
    supply.LOC();
    supply.SRQ();
    device.calls.clear();
    EXPECT_EQ(supply.LOC(0), 1);
    EXPECT_EQ(supply.SRQ(1), 1);
    // Writing back the value just read sends nothing.
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(supply.LOC(1), 1);
    EXPECT_EQ(supply.SRQ(0), 1);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"write LocalLockout", "write ServiceRequest"}));
    EXPECT_EQ(std::get<int16_t>(device.attributes["LocalLockout"]), 1);
    EXPECT_EQ(std::get<bool>(device.attributes["ServiceRequest"]), false);
}

TEST_F(TangoKelvaneTest, TheInstrumentsOwnLanguageAndAddressesAreForABus) {
    // A bus address and a malformed device name both fail without opening a device.
    EXPECT_EQ(supply.Connect(2), -1);
    EXPECT_EQ(supply.ConnectDevice("not a name"), -1);
    EXPECT_TRUE(opened.empty());
    connected();
    // Raw instrument commands and replies are refused on a device, with nothing sent.
    EXPECT_EQ(supply.Write("VOUT?"), -1);
    EXPECT_EQ(supply.ReadReply(), std::nullopt);
    EXPECT_TRUE(device.calls.empty());
}

TEST(TangoInstrumentCode, TheCodeAtTheStartOfARefusal) {
    EXPECT_EQ(tango_client::instrumentCode("7: Improper Soft Limit."), int16_t{7});
    EXPECT_EQ(tango_client::instrumentCode("12: Illegal Calibration."), int16_t{12});
    EXPECT_EQ(tango_client::instrumentCode("Unknow Error."), std::nullopt);
    // A code of 0 means no error and gives nothing, as does a bare number with no description
    // after it.
    EXPECT_EQ(tango_client::instrumentCode("0: No Errors."), std::nullopt);
    EXPECT_EQ(tango_client::instrumentCode("7"), std::nullopt);
    // Above the attribute's maximum, the instrument's soft limit: what the instrument says.
    EXPECT_EQ(tango_client::refusalCode(
                  DeviceError("API_WAttrOutsideLimit",
                              "Set value for attribute Voltage is above the maximum authorized")),
              int16_t{6});
    EXPECT_EQ(
        tango_client::refusalCode(DeviceError("instrument error", "9: OVP Set Below Output.")),
        int16_t{9});
    // Only refusals are coded. The same code-shaped text with another reason, such as a device not
    // exported, gives nothing.
    EXPECT_EQ(tango_client::refusalCode(DeviceError("API_DeviceNotExported", "7: not exported")),
              std::nullopt);
}
