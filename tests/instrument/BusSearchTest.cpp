/*
 * Tests the GPIB bus search and identify against a simulated bus. Each test installs a
 * SimulatedBus as the driver backend and runs a search, a probe or identify. It then checks the
 * bus transcript, the open descriptors, trace records and the fixture's prompt record. A search
 * asks the board, descriptor 0, for a listener with ibln once per address. Identify opens a
 * descriptor of its own, writes, reads and closes it.
 */
#include "instrument/BusSearch.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "simulator/SimulatedBus.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/RecordingSink.h"
#include "tests/support/SearchAll.h"

#include <gtest/gtest.h>

using simulator::DriverCall;
using testing_support::searchBus;

namespace {

class BusSearchTest : public testing_support::OperatorFixture {
protected:
    std::shared_ptr<simulator::SimulatedBus> install(const std::vector<int>& addresses) {
        // The bus answers only at the given addresses. It is returned so that the test can read
        // its transcript and inject failures.
        auto bus = std::make_shared<simulator::SimulatedBus>(addresses);
        gpib::installBackend(bus);
        return bus;
    }
};

// The calls and bytes of a transcript, for comparing traffic.
std::vector<std::pair<DriverCall, std::string>>
traffic(const std::vector<simulator::TranscriptEntry>& transcript) {
    // Only the call and its bytes are kept; descriptors and arguments are dropped. This lets runs
    // on two separate buses be compared by what they sent.
    std::vector<std::pair<DriverCall, std::string>> calls;
    for (const auto& entry : transcript) {
        calls.emplace_back(entry.call, entry.bytes);
    }
    return calls;
}

} // namespace

TEST_F(BusSearchTest, FindsExactlyTheSuppliesOnTheBusWithoutADeviceMessage) {
    // A fresh bus for each address table, so each transcript holds only that table's search.
    for (const std::vector<int>& addresses : testing_support::deviceTables()) {
        auto bus = install(addresses);
        const auto result = searchBus();
        EXPECT_EQ(result.found, addresses);
        EXPECT_FALSE(result.stop);
        EXPECT_EQ(result.asked, 30); // 1 to 30: 0 is the controller's own
        // Only the board was asked, once per address; no supply received anything.
        ASSERT_EQ(bus->transcript().size(), 30u);
        for (const auto& entry : bus->transcript()) {
            EXPECT_EQ(entry.call, DriverCall::Ibln);
            EXPECT_EQ(entry.ud, 0);
            // No ask goes to address 0.
            EXPECT_NE(entry.arguments[0], 0);
        }
        // A search opens no device descriptors, so none are left open.
        EXPECT_EQ(bus->openDescriptors(), 0u);
    }
}

TEST_F(BusSearchTest, EachAskIsOneLineOfTheBusTrace) {
    install({5});
    auto sink = std::make_shared<testing_support::RecordingSink>();
    gpib::trace::addSink(sink);
    // Each probe adds exactly one trace record, whether an address is silent or listening.
    EXPECT_EQ(instrument::probeAddress(4).kind, instrument::Probe::Kind::Silent);
    EXPECT_EQ(instrument::probeAddress(5).kind, instrument::Probe::Kind::Listening);
    gpib::trace::removeSink(sink.get());
    ASSERT_EQ(sink->records.size(), 2u);
    const auto call = [](const gpib::trace::Record& record) {
        return instrument::traceFieldText(record, instrument::TraceField::Call,
                                          instrument::TraceData::Text);
    };
    EXPECT_EQ(call(sink->records[0]), "ibln(ud 0, pad 4, sad 0) listen 0");
    EXPECT_EQ(call(sink->records[1]), "ibln(ud 0, pad 5, sad 0) listen 1");
    EXPECT_EQ(instrument::traceFieldText(sink->records[1], instrument::TraceField::Status,
                                         instrument::TraceData::Text),
              "&H100 < CMPL>");
}

TEST_F(BusSearchTest, AFailureInTheMiddleEndsTheSearchWithTheDriverWordsAndNoReport) {
    auto bus = install({2, 9});
    // A search cut off at 5 finds only address 2. The bus is reused for the failing search below.
    const auto firstHalf = searchBus(5);
    EXPECT_EQ(firstHalf.found, std::vector<int>{2});
    // The next ibln fails with ERR and EBUS. That is the first ask of the next search, at address
    // 1, which is why it stops there.
    bus->failNext(DriverCall::Ibln, gpib::kERR, gpib::kEBUS);
    const auto result = searchBus();
    ASSERT_TRUE(result.stop);
    EXPECT_EQ(result.stoppedAt, 1);
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
    ASSERT_TRUE(result.stop->failure);
    EXPECT_EQ(instrument::failureLine(*result.stop->failure),
              "Error asking address 1 for a listener.  ibsta = &H8000 < ERR>  iberr = EBUS "
              "<Command error>  ibcnt = 0x0");
    EXPECT_TRUE(prompt->asked.empty()); // the window says it; no box, no end
    // The bus stays usable: the next search finds both.
    EXPECT_EQ(searchBus().found, (std::vector<int>{2, 9}));
}

TEST_F(BusSearchTest, ABackendWithoutTheSearchIsSaidSoAndNeverCalled) {
    // A backend that takes every other driver call but counts ibln. The count must stay 0, because
    // the driver answers for it.
    struct NoSearch final : gpib::Backend {
        int ibdev(int, int, int, int, int, int) override { return 1; }
        int ibclr(int) override { return 0; }
        int ibonl(int, int) override { return 0; }
        int ibwrt(int, const char*, long) override { return 0; }
        int ibrd(int, char*, long) override { return 0; }
        int ibln(int, int, int, short*) override {
            ++calls;
            return 0;
        }
        int threadStatus() override { return 0; }
        int threadError() override { return 0; }
        long threadCount() override { return 0; }
        int calls = 0;
    };
    auto backend = std::make_shared<NoSearch>();
    gpib::installBackend(backend);
    const auto result = searchBus();
    ASSERT_TRUE(result.stop);
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Unsupported);
    // The search stops at its first address, 1, instead of asking all 30.
    EXPECT_EQ(result.asked, 1);
    // Starts at 7 so that the check below proves the driver reset it to 0.
    int16_t listen = 7;
    EXPECT_LT(gpib::ibln(0, 2, 0, listen), 0);
    EXPECT_EQ(gpib::lastError(), gpib::kECAP);
    EXPECT_EQ(listen, 0);
    EXPECT_EQ(backend->calls, 0);
}

TEST_F(BusSearchTest, ConnectAfterASearchHasTodaysTraffic) {
    // A search (whole, or cancelled halfway) leaves nothing behind that Connect would meet.
    for (const int lastAsked : {30, 12}) {
        // The baseline is Connect's traffic on a bus that was never searched.
        auto fresh = install({2, 5});
        ASSERT_EQ(supply().Connect(5), 1);
        const auto today = traffic(fresh->transcript());
        releaseSupply();

        auto searched = install({2, 5});
        searchBus(lastAsked);
        // The search's own traffic is dropped so that only Connect's calls are compared with the
        // baseline.
        searched->clearTranscript();
        ASSERT_EQ(supply().Connect(5), 1);
        EXPECT_EQ(traffic(searched->transcript()), today) << lastAsked;
        // The connection also ends with the same maximum voltage, 60, as a connect on an
        // unsearched bus.
        EXPECT_EQ(supply().MaxVoltage(), 60.0);
        releaseSupply();
    }
}

TEST_F(BusSearchTest, IdentifyAsksOneAddressOnADescriptorOfItsOwn) {
    auto bus = install({2, 5});
    // The one write is "ID?". There are four transcript entries: the first carries address 5 and
    // the last is the ibonl that closes the descriptor.
    const instrument::Identity identity = instrument::identify(5);
    ASSERT_TRUE(identity.reply);
    EXPECT_EQ(*identity.reply, "ID SIMULATED 60V 10A");
    EXPECT_FALSE(identity.failure);
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"ID?"});
    ASSERT_EQ(bus->transcript().size(), 4u);
    EXPECT_EQ(bus->transcript()[0].arguments[1], 5);
    EXPECT_EQ(bus->transcript()[3].call, DriverCall::Ibonl);
    EXPECT_EQ(bus->openDescriptors(), 0u);

    // Nobody there: the failure is said, the descriptor still goes, nobody is asked.
    const instrument::Identity nobody = instrument::identify(7);
    EXPECT_FALSE(nobody.reply);
    ASSERT_TRUE(nobody.failure);
    EXPECT_EQ(nobody.failure->call, "ibwrt");
    EXPECT_EQ(nobody.failure->error, gpib::kENOL);
    EXPECT_EQ(bus->openDescriptors(), 0u);
    EXPECT_TRUE(prompt->asked.empty());
}
