#include "simulator/SimulatedBus.h"
#include "instrument/gpib/GpibCodes.h"

#include <gtest/gtest.h>

#include <array>

using simulator::DriverCall;
using simulator::SimulatedBus;

namespace {

int open(SimulatedBus& bus, int address) { return bus.ibdev(0, address, 0, 13, 1, 0); }

std::string read(SimulatedBus& bus, int ud, long count) {
    std::array<char, 64> buffer{};
    bus.ibrd(ud, buffer.data(), count);
    return std::string(buffer.data(), static_cast<std::size_t>(bus.threadCount()));
}

} // namespace

TEST(SimulatedBus, RefusesAddressesOutsideTheBus) {
    SimulatedBus bus;
    for (const int address : {-1, 31, 100}) {
        EXPECT_EQ(open(bus, address), -1);
        EXPECT_EQ(bus.threadStatus(), gpib::kERR);
        EXPECT_EQ(bus.threadError(), gpib::kEARG);
    }
    EXPECT_GT(open(bus, 0), 0);
    EXPECT_GT(open(bus, 30), 0);
}

TEST(SimulatedBus, NobodyListensAtAnEmptyAddress) {
    SimulatedBus bus(7);
    const int ud = open(bus, 2);
    EXPECT_EQ(bus.ibclr(ud), gpib::kERR | gpib::kCMPL);
    EXPECT_EQ(bus.threadError(), gpib::kENOL);
    EXPECT_EQ(bus.ibwrt(ud, "ID?", 3), gpib::kERR | gpib::kCMPL);
    EXPECT_EQ(bus.threadError(), gpib::kENOL);
    EXPECT_EQ(bus.ibclr(open(bus, 7)), gpib::kCMPL);
}

TEST(SimulatedBus, ReadsRepliesAsABoardDoes) {
    SimulatedBus bus;
    const int ud = open(bus, 2);
    ASSERT_EQ(bus.ibwrt(ud, "ERR? ", 5), gpib::kCMPL);
    EXPECT_EQ(bus.threadCount(), 5);
    EXPECT_EQ(read(bus, ud, 30), "ERR 0\r\n");
    EXPECT_EQ(bus.threadStatus(), gpib::kCMPL | gpib::kEND);

    // nothing to send: a time-out, and the instrument records error 8
    EXPECT_EQ(bus.ibrd(ud, std::array<char, 30>{}.data(), 30),
              gpib::kERR | gpib::kTIMO | gpib::kCMPL);
    EXPECT_EQ(bus.threadError(), gpib::kEABO);
    EXPECT_EQ(bus.threadCount(), 0);

    // a reply longer than the count is cut, without END
    bus.ibwrt(ud, "ID?", 3);
    EXPECT_EQ(read(bus, ud, 5), "ID SI");
    EXPECT_EQ(bus.threadStatus(), gpib::kCMPL);

    // a new write discards what was not read
    bus.ibwrt(ud, "ERR? ", 5);
    EXPECT_EQ(read(bus, ud, 30), "ERR 8\r\n");
}

TEST(SimulatedBus, ADescriptorTakenOffLineIsNoLongerValid) {
    SimulatedBus bus;
    const int ud = open(bus, 2);
    EXPECT_EQ(bus.ibonl(ud, 0), gpib::kCMPL);
    EXPECT_EQ(bus.ibclr(ud), gpib::kERR);
    EXPECT_EQ(bus.threadError(), gpib::kEDVR);
    EXPECT_EQ(bus.ibwrt(0, "ID?", 3), gpib::kERR); // descriptor 0 is the board
}

TEST(SimulatedBus, KeepsATranscriptAndFailsCallsOnRequest) {
    SimulatedBus bus;
    const int ud = open(bus, 2);
    bus.failNext(DriverCall::Ibwrt, gpib::kERR | gpib::kCMPL, gpib::kEBUS);
    EXPECT_EQ(bus.ibwrt(ud, "VSET  1", 7), gpib::kERR | gpib::kCMPL);
    EXPECT_EQ(bus.threadError(), gpib::kEBUS);
    EXPECT_EQ(bus.ibwrt(ud, "VSET  1", 7), gpib::kCMPL);

    ASSERT_EQ(bus.transcript().size(), 3u);
    EXPECT_EQ(bus.transcript()[0].call, DriverCall::Ibdev);
    EXPECT_EQ(bus.transcript()[0].ud, ud);
    EXPECT_EQ(bus.transcript()[1].status, gpib::kERR | gpib::kCMPL);
    EXPECT_EQ(bus.transcript()[2].bytes, "VSET  1");
    EXPECT_EQ(bus.writes(), (std::vector<std::string>{"VSET  1", "VSET  1"}));
}

TEST(SimulatedBus, SeveralSuppliesEachKeepTheirOwnSettingsAndReplies) {
    SimulatedBus bus(2);
    bus.addSupply(5);
    const int two = open(bus, 2);
    const int five = open(bus, 5);
    ASSERT_EQ(bus.ibwrt(two, "VSET 12", 7), gpib::kCMPL);
    ASSERT_EQ(bus.ibwrt(five, "VSET 3", 6), gpib::kCMPL);

    // a reply waiting at one address is not lost by a write to the other
    bus.ibwrt(two, "VSET? ", 6);
    bus.ibwrt(five, "VSET? ", 6);
    EXPECT_EQ(read(bus, five, 30), "VSET 3.000\r\n");
    EXPECT_EQ(read(bus, two, 30), "VSET 12.000\r\n");

    // nobody at a third address, and a second supply added at an address keeps the first
    EXPECT_EQ(bus.ibclr(open(bus, 7)), gpib::kERR | gpib::kCMPL);
    bus.addSupply(5);
    bus.ibwrt(five, "VSET? ", 6);
    EXPECT_EQ(read(bus, five, 30), "VSET 3.000\r\n");
}
