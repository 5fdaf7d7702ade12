#include "session/BusOwner.h"

#include "instrument/gpib/GpibCodes.h"
#include "tests/support/BusFixture.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

using session::BusOwner;
using session::Outcome;
using simulator::DriverCall;

namespace {

class BusOwnerTest : public testing_support::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        owner.setModalWindowOpen([this] { return modalOpen; });
    }
    // One turn of the event loop.
    static void turn() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // Turns with time between them, for what looks again after a while.
    static void waitTurns(int count) {
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            turn();
        }
    }
    static void turns(int count) {
        for (int i = 0; i < count; ++i) {
            turn();
        }
    }
    // A query of the output voltage that notes its outcome in `outcomes` under `name`.
    void queueVoltage(const std::string& name, BusOwner::Wait wait = BusOwner::Wait::Queue,
                      BusOwner::Report report = BusOwner::Report::Operator) {
        owner.request(
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            wait, report,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& [name, outcome] : outcomes) {
            result.push_back(name);
        }
        return result;
    }

    BusOwner owner;
    bool modalOpen = false;
    std::vector<std::pair<std::string, Outcome>> outcomes;
};

} // namespace

TEST_F(BusOwnerTest, OutcomesForAValueNoValueAndEachDriverFailure) {
    connectSupply();
    struct Case {
        const char* what;
        std::function<void()> script;
        Outcome::Kind kind;
        const char* call;
        int status;
        int error;
    };
    const Case cases[] = {
        {"a reading", [] {}, Outcome::Kind::Value, "", 0, 0},
        {"no usable reply", [this] { bus->answerNextQuery("VOUT ?\r\n"); }, Outcome::Kind::NoValue,
         "", 0, 0},
        {"the write fails",
         [this] { bus->failNext(DriverCall::Ibwrt, gpib::kERR | gpib::kCMPL, gpib::kENOL); },
         Outcome::Kind::DriverFailure, "ibwrt", gpib::kERR | gpib::kCMPL, gpib::kENOL},
        {"the read times out",
         [this] { bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO); },
         Outcome::Kind::DriverFailure, "ibrd", gpib::kERR | gpib::kTIMO, gpib::kEABO},
        {"the read fails with no status at all",
         [this] { bus->failNext(DriverCall::Ibrd, 0, gpib::kEABO); }, Outcome::Kind::DriverFailure,
         "ibrd", 0, gpib::kEABO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes.clear();
        prompt->asked.clear();
        c.script();
        queueVoltage(c.what, BusOwner::Wait::DropWhenBusy);
        ASSERT_EQ(outcomes.size(), 1u); // a free bus runs it at once
        const Outcome& outcome = outcomes[0].second;
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(prompt->asked.size(), c.kind == Outcome::Kind::DriverFailure ? 1u : 0u);
        if (c.kind == Outcome::Kind::DriverFailure) {
            ASSERT_TRUE(outcome.failure.has_value());
            EXPECT_EQ(outcome.failure->call, c.call);
            EXPECT_EQ(static_cast<uint16_t>(outcome.failure->status), c.status);
            EXPECT_EQ(outcome.failure->error, c.error);
            EXPECT_EQ(prompt->asked[0].text.substr(0, outcome.failure->message.size()),
                      outcome.failure->message);
        }
    }
}

TEST_F(BusOwnerTest, ARequestThatAsksForNoBoxShowsNone) {
    connectSupply();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    queueVoltage("remote", BusOwner::Wait::Queue, BusOwner::Report::None);
    turns(3);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::DriverFailure);
    EXPECT_EQ(outcomes[0].second.failure->call, "ibrd");
    EXPECT_TRUE(prompt->asked.empty());
    // The next foreground action reports as usual.
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    GlobalValues::Supply().VOUT();
    EXPECT_EQ(prompt->asked.size(), 1u);
}

TEST_F(BusOwnerTest, WaitingRequestsRunInOrderOnePerTurn) {
    connectSupply();
    for (const char* name : {"first", "second", "third"}) {
        queueVoltage(name);
    }
    EXPECT_TRUE(outcomes.empty()); // nothing at the call: at the event loop's turns
    turn();
    EXPECT_EQ(names(), std::vector<std::string>{"first"});
    turns(4);
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(bus->writes(), (std::vector<std::string>(3, "VOUT? ")));
}

TEST_F(BusOwnerTest, ABackgroundRequestWaitsForAForegroundActionAndAModalWindow) {
    connectSupply();
    {
        const BusOwner::Foreground operatorAction(owner);
        queueVoltage("waits for the action");
        queueVoltage("dropped", BusOwner::Wait::DropWhenBusy);
        turns(5);
        EXPECT_EQ(names(), std::vector<std::string>{"dropped"});
        EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::Dropped);
        EXPECT_EQ(outcomes[0].second.reason, "the bus is busy");
        EXPECT_TRUE(bus->writes().empty());
    }
    turns(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"dropped", "waits for the action"}));

    outcomes.clear();
    modalOpen = true;
    queueVoltage("waits for the dialog");
    waitTurns(5);
    EXPECT_TRUE(outcomes.empty());
    modalOpen = false; // closing a dialog sends the owner nothing: it looks again by itself
    waitTurns(5);
    EXPECT_EQ(names(), std::vector<std::string>{"waits for the dialog"});
}

TEST_F(BusOwnerTest, AReportBoxOpenInsideARequestHoldsTheBusUntilItCloses) {
    connectSupply();
    bool freeWhileShown = true;
    std::size_t ranWhileShown = 0;
    prompt->whileShown = [&] {
        freeWhileShown = owner.isFree();
        queueVoltage("queued while the box is up");
        turns(5); // the box's own event loop turns
        ranWhileShown = outcomes.size();
    };
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    queueVoltage("fails", BusOwner::Wait::DropWhenBusy);
    prompt->whileShown = nullptr;
    EXPECT_FALSE(freeWhileShown);
    EXPECT_EQ(ranWhileShown, 0u);
    ASSERT_EQ(names(), std::vector<std::string>{"fails"});
    turns(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"fails", "queued while the box is up"}));
}

TEST_F(BusOwnerTest, WaitingRequestsAreDroppedWhenTheInstrumentIsReleased) {
    connectSupply();
    queueVoltage("one");
    queueVoltage("two");
    owner.releaseInstrument();
    ASSERT_EQ(names(), (std::vector<std::string>{"one", "two"}));
    for (const auto& [name, outcome] : outcomes) {
        EXPECT_EQ(outcome.kind, Outcome::Kind::Dropped);
        EXPECT_EQ(outcome.reason, "the instrument was released");
    }
    for (const std::string& written : bus->writes()) {
        EXPECT_NE(written, "VOUT? ");
    }
    EXPECT_FALSE(GlobalValues::SupplyExists());

    outcomes.clear();
    queueVoltage("not connected"); // never brings the object back
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].second.reason, "not connected");
    EXPECT_FALSE(GlobalValues::SupplyExists());
}

TEST_F(BusOwnerTest, BusWorkRunsWithNobodyConnectedInTurnAndOutlivesARelease) {
    // Work on the bus itself needs no instrument object and never makes one.
    const auto busWork = [this](const std::string& name) {
        return owner.request(
            BusOwner::Target::Bus,
            [this](session::Exchange&) {
                int16_t listen = 0;
                gpib::ibln(0, 2, 0, listen);
                return listen != 0;
            },
            BusOwner::Wait::Queue, BusOwner::Report::None,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    };
    EXPECT_NE(busWork("first"), 0u);
    queueVoltage("panel"); // dropped at once: nobody is connected
    const BusOwner::RequestId second = busWork("second");
    const BusOwner::RequestId third = busWork("third");
    ASSERT_EQ(names(), std::vector<std::string>{"panel"});
    modalOpen = true; // waits for the bus to be free like any background request
    waitTurns(3);
    EXPECT_EQ(names(), std::vector<std::string>{"panel"});
    owner.cancel(third, "cancelled");
    owner.releaseInstrument(); // drops the panel's requests only
    modalOpen = false;
    waitTurns(4);
    ASSERT_EQ(names(), (std::vector<std::string>{"panel", "third", "first", "second"}));
    EXPECT_EQ(outcomes[1].second.reason, "cancelled");
    EXPECT_EQ(outcomes[2].second.kind, Outcome::Kind::Value);
    EXPECT_EQ(outcomes[3].second.kind, Outcome::Kind::Value);
    EXPECT_FALSE(GlobalValues::SupplyExists());
    EXPECT_NE(second, third);
}
