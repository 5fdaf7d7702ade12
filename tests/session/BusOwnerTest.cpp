/*
 * Tests the bus owner, which runs driver work one request at a time on its own thread named "bus",
 * together with the sessions that connect, release and close instruments through it. Work comes
 * either as a queued request, whose outcome callback runs on the requester's thread, or as a
 * blocking call with a deadline to start; either way it ends in an Outcome of kind Value, NoValue,
 * DriverFailure or Dropped, the last with a reason and a DropReason. A Session::Hold stands for an
 * operator action: that session's own work goes on, while its queued and polling requests wait or
 * are dropped, and other sessions carry on. Fixtures destroy sessions before the owner, so the bus
 * thread ends before the simulated bus or the slow backend goes.
 */
#include "session/BusOwner.h"

#include "instrument/Kelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "session/Sessions.h"
#include "tests/support/BusFixture.h"
#include "tests/support/EventWait.h"
#include "tests/support/SlowBus.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;
using session::BusOwner;
using session::Outcome;
using session::Session;
using simulator::DriverCall;
using testing_support::waitUntil;

namespace {

// Runs on the simulated bus, with one session opened at construction whose clean-up rule is
// CleanUp::Always.
class BusOwnerTest : public testing_support::BusFixture {
protected:
    void TearDown() override {
        panel.reset();
        sessions.reset();
        owner.reset(); // its thread ends before the bus goes
        BusFixture::TearDown();
    }
    // The panel's Connect, on the bus thread: connected when it answered 1.
    void connectPanel(short address = 2) {
        // Connect's result is not checked here; the address-7 test relies on that to leave the
        // panel unconnected.
        sessions->connect(panel, address);
        // Connect's own traffic is cleared, so writes() shows only what a test sends.
        bus->clearTranscript();
    }
    bool panelHasAnObject() {
        // Asks on the bus thread whether the session holds an instrument object.
        return owner->performFor([session = panel] { return session->hasSupply(); });
    }
    // A query of the output voltage that notes its outcome in `outcomes` under `name`.
    void queueVoltage(const std::string& name, BusOwner::Wait wait = BusOwner::Wait::Queue,
                      BusOwner::Report report = BusOwner::Report::Operator,
                      const QObject* requester = nullptr) {
        // Reads VOUT and counts a reading as Value; the requester defaults to context, so the
        // callback runs on this thread.
        owner->request(
            panel,
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            wait, report, requester ? requester : &context,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& [name, outcome] : outcomes) {
            result.push_back(name);
        }
        return result;
    }
    // True once at least count outcomes have arrived; under ASSERT_TRUE a false result ends the
    // test.
    bool outcomesCome(std::size_t count) {
        return waitUntil([&] { return outcomes.size() >= count; });
    }

    // Requester for most requests, living on this test thread.
    QObject context; // the requester, on this thread
    std::unique_ptr<BusOwner> owner = std::make_unique<BusOwner>();
    std::unique_ptr<session::Sessions> sessions = std::make_unique<session::Sessions>(*owner);
    // The supply of the window the program opens at start.
    std::shared_ptr<Session> panel = sessions->open("Orvandel", Session::CleanUp::Always);
    // In the order the callbacks ran, which names() exposes for ordering checks.
    std::vector<std::pair<std::string, Outcome>> outcomes;
};

} // namespace

// A DropWhenBusy request on a free bus still runs; only a driver failure raises a report box, and
// its text starts with the failure's message.
TEST_F(BusOwnerTest, OutcomesForAValueNoValueAndEachDriverFailure) {
    connectPanel();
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
        ASSERT_TRUE(outcomesCome(1)); // a free bus runs it
        const Outcome& outcome = outcomes[0].second;
        EXPECT_EQ(outcome.kind, c.kind);
        // One box for a driver failure, none for a reading or an unusable reply.
        EXPECT_EQ(prompt->asked.size(), c.kind == Outcome::Kind::DriverFailure ? 1u : 0u);
        if (c.kind == Outcome::Kind::DriverFailure) {
            ASSERT_TRUE(outcome.failure.has_value());
            EXPECT_EQ(outcome.failure->call, c.call);
            EXPECT_EQ(static_cast<uint16_t>(outcome.failure->status), c.status);
            EXPECT_EQ(outcome.failure->error, c.error);
            // The box may add text after the message; only its start is compared.
            EXPECT_EQ(prompt->asked[0].text.substr(0, outcome.failure->message.size()),
                      outcome.failure->message);
        }
    }
}

// Report::None hides the box for that one request; the perform right after, an operator action,
// still shows one.
TEST_F(BusOwnerTest, ARequestThatAsksForNoBoxShowsNone) {
    connectPanel();
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    queueVoltage("remote", BusOwner::Wait::Queue, BusOwner::Report::None);
    ASSERT_TRUE(outcomesCome(1));
    EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::DriverFailure);
    // The failure names the driver function that failed.
    EXPECT_EQ(outcomes[0].second.failure->call, "ibrd");
    EXPECT_TRUE(prompt->asked.empty());
    // The next operator action reports as usual.
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    panel->perform([](Kelvane& supply) { return supply.VOUT(); });
    EXPECT_EQ(prompt->asked.size(), 1u);
}

// Three queued requests run in the order made, each on the bus thread, and each callback runs on
// the requester's thread.
TEST_F(BusOwnerTest, WaitingRequestsRunInOrderOnTheBusThreadAndAnswerOnTheRequestersThread) {
    connectPanel();
    std::vector<bool> answeredHere;
    for (const char* name : {"first", "second", "third"}) {
        owner->request(
            panel,
            [](session::Exchange& exchange) {
                // Value needs both a reading and the thread named "bus", so the kind checked below
                // proves where the work ran.
                return exchange.instrument().VOUT().has_value() &&
                       QThread::currentThread()->objectName() == QStringLiteral("bus");
            },
            BusOwner::Wait::Queue, BusOwner::Report::Operator, &context,
            [this, name, &answeredHere](const Outcome& outcome) {
                // Compared with context's thread, where the requester lives.
                answeredHere.push_back(QThread::currentThread() == context.thread());
                outcomes.emplace_back(name, outcome);
            });
    }
    ASSERT_TRUE(outcomesCome(3));
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "second", "third"}));
    for (const auto& [name, outcome] : outcomes) {
        EXPECT_EQ(outcome.kind, Outcome::Kind::Value) << name; // ran on the bus thread
    }
    EXPECT_EQ(answeredHere, std::vector<bool>(3, true));
    // One VOUT? per request and nothing between them.
    EXPECT_EQ(bus->writes(), (std::vector<std::string>(3, "VOUT? ")));
}

// Under a hold, a Queue request waits until the hold ends, while a DropWhenBusy request is dropped
// at once as "the bus is busy"; the holder's own perform runs meanwhile.
TEST_F(BusOwnerTest, ABackgroundRequestWaitsForAnOperatorActionAndOneThatWouldBeDroppedIs) {
    connectPanel();
    {
        const Session::Hold operatorAction(panel);
        queueVoltage("waits for the action");
        queueVoltage("dropped", BusOwner::Wait::DropWhenBusy);
        ASSERT_TRUE(outcomesCome(1));
        // Gives the waiting request time to run wrongly; it must not.
        testing_support::turnFor(100ms);
        EXPECT_EQ(names(), std::vector<std::string>{"dropped"});
        EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::Dropped);
        EXPECT_EQ(outcomes[0].second.reason, "the bus is busy");
        // The action's own work runs meanwhile, ahead of the waiting request.
        panel->perform([](Kelvane& supply) { return supply.ID(); });
        // Only the action's query; the waiting VOUT? has not gone out.
        EXPECT_EQ(bus->writes(), std::vector<std::string>{"ID?"});
    }
    ASSERT_TRUE(outcomesCome(2));
    EXPECT_EQ(names(), (std::vector<std::string>{"dropped", "waits for the action"}));
    // The waiting request runs after the hold, behind the action's query.
    EXPECT_EQ(bus->writes(), (std::vector<std::string>{"ID?", "VOUT? "}));
}

// A report box raised by a failing request on the bus thread is shown on this thread, and the bus
// counts as running until the box closes, so a request queued meanwhile waits.
TEST_F(BusOwnerTest, AReportBoxRaisedOnTheBusThreadIsShownHereAndHoldsTheBusUntilItCloses) {
    connectPanel();
    bool shownHere = false;
    bool freeWhileShown = true;
    // Any value but 0 fails the check below, so it also catches whileShown never running.
    std::size_t ranWhileShown = 99;
    prompt->whileShown = [&] {
        shownHere = QThread::currentThread() == context.thread();
        // The owner must still be running the failing request while the box is up.
        freeWhileShown = !owner->isRunning();
        queueVoltage("queued while the box is up");
        // Turns this thread's events for 100 ms; a request that ran now would add an outcome.
        testing_support::turnFor(100ms); // the box's own event loop turns
        ranWhileShown = outcomes.size();
    };
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    queueVoltage("fails", BusOwner::Wait::DropWhenBusy);
    ASSERT_TRUE(outcomesCome(2));
    // The handler captures this test's locals, so it is removed before they go away.
    prompt->whileShown = nullptr;
    EXPECT_TRUE(shownHere);
    EXPECT_FALSE(freeWhileShown);
    EXPECT_EQ(ranWhileShown, 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"fails", "queued while the box is up"}));
    ASSERT_EQ(prompt->asked.size(), 1u);
    // Retry and Cancel, with Retry as the default.
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::RetryCancel);
    EXPECT_EQ(prompt->asked[0].defaultAnswer, orvandel::PromptAnswer::Retry);
}

// Answering Cancel ends the program with status 1 from inside the waiting perform; the test
// support turns that end into a ProgramEnded exception.
TEST_F(BusOwnerTest, CancelInTheBoxEndsTheProgramWithStatusOneFromTheWaitingAction) {
    connectPanel();
    prompt->answers = {orvandel::PromptAnswer::Cancel};
    bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
    try {
        panel->perform([](Kelvane& supply) { return supply.VOUT(); });
        // Reached only if perform returned normally.
        ADD_FAILURE() << "the program went on";
    } catch (const testing_support::ProgramEnded& ended) {
        EXPECT_EQ(ended.exitStatus, 1);
    }
    EXPECT_EQ(prompt->asked.size(), 1u);
}

// Connected means Connect returned 1: after a failed Connect the object exists but requests are
// dropped as "not connected"; a release drops waiting requests and removes the object, and later
// requests never bring it back.
TEST_F(BusOwnerTest, ConnectedMeansAConnectThatReturnedOneUntilTheRelease) {
    connectPanel(7); // nobody there: the object exists, off-line
    queueVoltage("after a failed Connect");
    ASSERT_TRUE(outcomesCome(1));
    EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::Dropped);
    EXPECT_EQ(outcomes[0].second.reason, "not connected");
    // Nothing was written, the dropped request included.
    EXPECT_TRUE(bus->writes().empty());
    // Released before connecting again at address 2.
    sessions->release(panel);

    connectPanel(2);
    outcomes.clear();
    {
        // Held, so that the two are still waiting when the release comes.
        const Session::Hold operatorAction(panel);
        queueVoltage("one");
        queueVoltage("two");
        // Released while both requests still wait behind the hold.
        sessions->release(panel);
    }
    ASSERT_TRUE(outcomesCome(2));
    EXPECT_EQ(names(), (std::vector<std::string>{"one", "two"}));
    for (const auto& [name, outcome] : outcomes) {
        EXPECT_EQ(outcome.kind, Outcome::Kind::Dropped);
        EXPECT_EQ(outcome.reason, "the instrument was released");
    }
    // The release may write its own clean-up, but never the dropped queries.
    for (const std::string& written : bus->writes()) {
        EXPECT_NE(written, "VOUT? ");
    }
    EXPECT_FALSE(panelHasAnObject());

    outcomes.clear();
    queueVoltage("not connected"); // never brings the object back
    ASSERT_TRUE(outcomesCome(1));
    EXPECT_EQ(outcomes[0].second.reason, "not connected");
    EXPECT_FALSE(panelHasAnObject());
}

// A requester destroyed while its request waits gets no callback and its request sends nothing;
// another requester's later request runs as usual.
TEST_F(BusOwnerTest, AGoneRequesterHearsNothingAndItsWaitingRequestsSendNothing) {
    connectPanel();
    auto requester = std::make_unique<QObject>();
    {
        const Session::Hold operatorAction(panel);
        queueVoltage("of a requester that goes", BusOwner::Wait::Queue, BusOwner::Report::Operator,
                     requester.get());
        // Destroyed while the hold keeps its request waiting.
        requester.reset();
    }
    queueVoltage("of one that stays");
    ASSERT_TRUE(outcomesCome(1));
    // Gives any outcome of the gone requester time to arrive; none must.
    testing_support::turnFor(50ms);
    EXPECT_EQ(names(), std::vector<std::string>{"of one that stays"});
    // A single VOUT?, the staying requester's.
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"VOUT? "});
}

// Work with no session queues like any request and runs in order, a cancelled one is answered at
// once, and releasing a session drops only that session's requests.
TEST_F(BusOwnerTest, BusWorkRunsWithNobodyConnectedInTurnAndOutlivesARelease) {
    // Work on the bus itself needs no instrument object and never makes one.
    const auto busWork = [this](const std::string& name) {
        return owner->request(
            nullptr,
            [](session::Exchange& exchange) {
                // Asks the driver whether a listener answers at primary address 2; Value needs a
                // listener and an exchange with no session.
                int16_t listen = 0;
                gpib::ibln(0, 2, 0, listen);
                return listen != 0 && exchange.session() == nullptr;
            },
            BusOwner::Wait::Queue, BusOwner::Report::None, &context,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    };
    // Waits for the bus to be free like any background request.
    std::optional<BusOwner::RequestId> holding;
    std::atomic<bool> release = false;
    // Holds the bus thread until release is set, so the following requests all queue behind it.
    holding = owner->request(
        nullptr,
        [&release](session::Exchange&) {
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        BusOwner::Wait::Queue, BusOwner::Report::None, &context, [](const Outcome&) {});
    // Waits until the holding request has started, so nothing else can run before it.
    ASSERT_TRUE(waitUntil([this] { return owner->isRunning(); }));
    const BusOwner::RequestId first = busWork("first");
    queueVoltage("panel"); // refused: nobody is connected
    const BusOwner::RequestId second = busWork("second");
    const BusOwner::RequestId third = busWork("third");
    // Only the panel's refusal arrives while the bus is held.
    ASSERT_TRUE(outcomesCome(1));
    testing_support::turnFor(60ms);
    EXPECT_EQ(names(), std::vector<std::string>{"panel"});
    // A cancelled waiting request is answered at once with the given reason and never runs.
    owner->cancel(third, "cancelled");
    release = true;
    sessions->release(panel); // drops the panel's requests only
    ASSERT_TRUE(outcomesCome(4));
    // The cancellation comes before first and second, which waited for the held bus and then ran
    // in the order made.
    ASSERT_EQ(names(), (std::vector<std::string>{"panel", "third", "first", "second"}));
    EXPECT_EQ(outcomes[1].second.reason, "cancelled");
    EXPECT_EQ(outcomes[1].second.dropReason, session::DropReason::Cancelled);
    EXPECT_EQ(outcomes[2].second.kind, Outcome::Kind::Value);
    EXPECT_EQ(outcomes[3].second.kind, Outcome::Kind::Value);
    EXPECT_FALSE(panelHasAnObject());
    EXPECT_NE(first, 0u);
    // Ids are nonzero and differ from one another.
    EXPECT_NE(second, third);
}

// A backend that turns the bus thread's event loop inside a call must not let another request
// in between a write and its read.
TEST_F(BusOwnerTest, ARequestNeverStartsInsideAnother) {
    // Two requests share one query: the first writes, spins until the second is queued, then turns
    // the bus thread's event loop before reading; the second must not start inside that loop.
    connectPanel();
    // Shared, so both request lambdas and this frame see one flag.
    auto secondQueued = std::make_shared<std::atomic<bool>>(false);
    const auto query = [secondQueued](session::Exchange& exchange) {
        exchange.instrument().Write("VOUT?");
        while (!*secondQueued) {
            std::this_thread::yield();
        }
        QCoreApplication::processEvents(); // the bus thread's own loop, with a wake waiting
        return exchange.instrument().ReadReply().has_value();
    };
    for (const char* name : {"first", "second"}) {
        owner->request(
            panel, query, BusOwner::Wait::Queue, BusOwner::Report::Operator, &context,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
        // Waits for the first to be running before queuing the second, so the second is queued
        // while the first is between its write and its read.
        if (name == std::string("first")) {
            ASSERT_TRUE(waitUntil([this] { return owner->isRunning(); }));
        }
    }
    *secondQueued = true;
    ASSERT_TRUE(outcomesCome(2));
    EXPECT_EQ(outcomes[0].second.kind, Outcome::Kind::Value);
    EXPECT_EQ(outcomes[1].second.kind, Outcome::Kind::Value);
    const auto& transcript = bus->transcript();
    // Write, read, write, read: the second write never falls between the first's write and read.
    ASSERT_EQ(transcript.size(), 4u);
    EXPECT_EQ(transcript[0].call, DriverCall::Ibwrt);
    EXPECT_EQ(transcript[1].call, DriverCall::Ibrd);
    EXPECT_EQ(transcript[2].call, DriverCall::Ibwrt);
    EXPECT_EQ(transcript[3].call, DriverCall::Ibrd);
}

// Uses the slow backend instead of the simulated bus, with the panel connected at address 2 and
// the backend's event log cleared before each test.
class BusOwnerOnASlowBus : public testing_support::OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        gpib::installBackend(slow);
        ASSERT_EQ(sessions->connect(panel, 2), 1);
        slow->clearEvents();
    }
    void TearDown() override {
        // One test has already shut the bus thread down; release is done only while it still runs.
        if (owner->busThreadRuns()) {
            sessions->release(panel);
        }
        panel.reset();
        sessions.reset();
        owner.reset();
        OperatorFixture::TearDown();
    }
    // Shared with the driver layer through installBackend.
    std::shared_ptr<testing_support::SlowBus> slow = std::make_shared<testing_support::SlowBus>();
    std::unique_ptr<BusOwner> owner = std::make_unique<BusOwner>();
    std::unique_ptr<session::Sessions> sessions = std::make_unique<session::Sessions>(*owner);
    std::shared_ptr<Session> panel = sessions->open("Orvandel", Session::CleanUp::Always);
};

// Forty blocking calls from four threads each write a query and read its reply; the backend's log
// must show them as write-read pairs, never interleaved, all on one thread that is not the test's.
TEST_F(BusOwnerOnASlowBus, RequestsFromFourThreadsRunOneAtATimeEachWriteWithItsRead) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    const char* queries[kThreads] = {"VOUT?", "IOUT?", "VSET?", "ISET?"};
    std::vector<std::thread> threads;
    std::atomic<int> values{0};
    for (int t = 0; t < kThreads; ++t) {
        // Each thread keeps its own copy of its query.
        threads.emplace_back([&, query = std::string(queries[t])] {
            for (int i = 0; i < kEach; ++i) {
                // With a 0 ms deadline to start, calls waiting behind the other threads' calls
                // still run, as the 40 values show.
                const Outcome outcome = owner->call(
                    panel,
                    [query](session::Exchange& bus) {
                        bus.instrument().Write(query);
                        return bus.instrument().ReadReply().has_value();
                    },
                    0ms, BusOwner::Report::None);
                values += outcome.kind == Outcome::Kind::Value ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(values, kThreads * kEach);
    const std::vector<std::string> events = slow->events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * kThreads * kEach));
    std::map<std::string, int> asked;
    // An even index is a write and the next its read, which must not have timed out.
    for (std::size_t i = 0; i < events.size(); i += 2) {
        ASSERT_EQ(events[i].substr(0, 2), "W ") << i;
        ASSERT_EQ(events[i + 1].substr(0, 2), "R ") << i;
        EXPECT_NE(events[i + 1], "R timed out") << i;
        ++asked[events[i].substr(2)];
    }
    // Ten of each query, none lost or repeated.
    EXPECT_EQ(asked, (std::map<std::string, int>{
                         {"ISET?", kEach}, {"IOUT?", kEach}, {"VOUT?", kEach}, {"VSET?", kEach}}));
    // Every driver call ran on the bus thread, none on the callers'.
    EXPECT_EQ(slow->callingThreads().size(), 1u);
    EXPECT_EQ(slow->callingThreads().count(std::this_thread::get_id()), 0u);
}

// A blocking call that cannot start within 100 ms, because another request sits in a silent read,
// is dropped as busy and sends nothing; the stuck request later ends as a driver failure.
TEST_F(BusOwnerOnASlowBus, ABlockingCallNotStartedInTimeIsDroppedWithNothingSent) {
    // Reads stay silent for 600 ms and then report a time-out.
    slow->silenceReads(600ms);
    QObject context;
    std::optional<Outcome> first;
    owner->request(
        panel, [](session::Exchange& bus) { return bus.instrument().VOUT().has_value(); },
        BusOwner::Wait::Queue, BusOwner::Report::None, &context,
        [&first](const Outcome& outcome) { first = outcome; });
    // Waits until the first request is inside its driver call.
    ASSERT_TRUE(waitUntil([&] { return slow->inCall(); }));
    std::optional<Outcome> late;
    std::thread caller([&] {
        late = owner->call(
            panel,
            [](session::Exchange& bus) {
                bus.instrument().Write("IOUT?");
                return true;
            },
            100ms, BusOwner::Report::None);
    });
    caller.join(); // well before the silent read ends
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->kind, Outcome::Kind::Dropped);
    EXPECT_EQ(late->reason, "the bus is busy");
    EXPECT_EQ(late->dropReason, session::DropReason::Busy);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->kind, Outcome::Kind::DriverFailure);
    // Gives a late IOUT? a chance to appear.
    testing_support::turnFor(50ms);
    // Only the first request's write and its timed-out read; no IOUT?.
    EXPECT_EQ(slow->events(), (std::vector<std::string>{"W VOUT? ", "R timed out"}));
}

// A perform waiting on a 1 s silent read must keep this thread's event loop turning; a 5 ms timer
// measures the longest gap between its ticks.
TEST_F(BusOwnerOnASlowBus, AnOperatorWaitKeepsThisThreadsEventLoopTurning) {
    slow->silenceReads(1000ms);
    QTimer probe;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start(5);
    last = std::chrono::steady_clock::now();
    int waits = 0;
    // The guard is made once per operator wait, which the count checks.
    owner->setOperatorWaitGuard([&waits] {
        ++waits;
        return std::shared_ptr<void>();
    });
    // The answer for the time-out's report box.
    prompt->answers = {orvandel::PromptAnswer::Retry};
    panel->perform([](Kelvane& supply) { return supply.VOUT(); });
    probe.stop();
    owner->setOperatorWaitGuard({}); // it counts into this frame's variable
    EXPECT_EQ(waits, 1);
    // A blocked thread would show the whole second; a loaded test machine a little more than
    // the 50 ms the benchmark holds it to.
    EXPECT_LT(longest, 250ms);
    EXPECT_EQ(slow->events(), (std::vector<std::string>{"W VOUT? ", "R timed out"}));
    EXPECT_EQ(prompt->asked.size(), 1u); // the time-out's report, answered Retry
}

// A blocking call made on this thread, the owner's, must return when its outcome arrives, not when
// some other event wakes the loop.
TEST_F(BusOwnerOnASlowBus, ABlockingCallOnTheOwnersThreadIsWokenByItsOutcome) {
    // Nothing else would wake this thread's loop but a stray timer, set far beyond the work.
    QTimer stray;
    stray.setSingleShot(true);
    // Fires 2 s ahead, beyond work + 1 s, so a return that waited for it fails the time check.
    stray.start(2s);
    // Once with no work and once with 30 ms of work on the bus thread.
    for (const auto work : {0ms, 30ms}) {
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = owner->call(
            nullptr,
            [work](session::Exchange&) {
                std::this_thread::sleep_for(work);
                return true;
            },
            0ms, BusOwner::Report::None);
        EXPECT_EQ(outcome.kind, Outcome::Kind::Value) << work.count();
        EXPECT_LT(std::chrono::steady_clock::now() - start, work + 1s) << work.count();
    }
}

// Shutting down while a request sits in a 500 ms silent read returns within 1.5 s; a request still
// waiting is dropped as "the program is ending", and calls made afterwards are refused with that
// reason.
TEST_F(BusOwnerOnASlowBus, EndingDuringABlockedCallEndsWithinItsTimeOut) {
    slow->silenceReads(500ms);
    QObject context;
    owner->request(
        panel, [](session::Exchange& bus) { return bus.instrument().VOUT().has_value(); },
        BusOwner::Wait::Queue, BusOwner::Report::None, &context, [](const Outcome&) {});
    ASSERT_TRUE(waitUntil([&] { return slow->inCall(); }));
    std::optional<Outcome> after;
    owner->request(
        nullptr, [](session::Exchange&) { return true; }, BusOwner::Wait::Queue,
        BusOwner::Report::None, &context, [&after](const Outcome& outcome) { after = outcome; });
    const auto start = std::chrono::steady_clock::now();
    // The function given to shutDown releases the panel's supply; it holds its own copy of the
    // panel pointer.
    owner->shutDown([session = panel] { session->releaseSupply(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_FALSE(owner->busThreadRuns());
    ASSERT_TRUE(waitUntil([&] { return after.has_value(); }));
    EXPECT_EQ(after->reason, "the program is ending");
    // A call after shutdown is refused without running.
    const Outcome refused = owner->call(
        nullptr, [](session::Exchange&) { return true; }, 0ms);
    EXPECT_EQ(refused.reason, "the program is ending");
}

namespace {

// Several supplies on one bus: the panel's at 2 and an added window's at 5.
class BusOwnerWithTwoInstruments : public BusOwnerTest {
protected:
    // A second supply at address 5, set to 7.5 V and 2 A so its readings differ from the panel's.
    void SetUp() override {
        BusOwnerTest::SetUp();
        bus->addSupply(5);
        bus->supplyAt(5)->receive("ISET 2");
        bus->supplyAt(5)->receive("VSET 7.5");
    }
    void TearDown() override {
        // The added session goes before the base teardown destroys sessions and owner.
        added.reset();
        BusOwnerTest::TearDown();
    }
    // Connects `session` at `address` as its window does; true when Connect returned 1.
    bool connect(const std::shared_ptr<Session>& session, short address) {
        return sessions->connect(session, address) == 1;
    }
    // A blocking read of VOUT into volts with no report box; Value only when a reading came.
    Outcome readVoltage(const std::shared_ptr<Session>& session, std::optional<double>& volts) {
        return owner->call(
            session,
            [&volts](session::Exchange& exchange) {
                volts = exchange.instrument().VOUT();
                return volts.has_value();
            },
            0ms, BusOwner::Report::None);
    }
    // A request for `session` (none: the bus) that holds the bus thread until `release` is set.
    void holdTheBus(const std::shared_ptr<Session>& session, std::atomic<bool>& running,
                    std::atomic<bool>& release) {
        // Queued with Wait::Queue, so the holding work starts only when the bus is free; the
        // helper returns once it runs.
        owner->request(
            session,
            [&running, &release](session::Exchange&) {
                running = true;
                while (!release) {
                    std::this_thread::sleep_for(1ms);
                }
                return true;
            },
            BusOwner::Wait::Queue, BusOwner::Report::None, &context,
            [this](const Outcome& outcome) { outcomes.emplace_back("held", outcome); });
        ASSERT_TRUE(waitUntil([&running] { return running.load(); }));
    }

    std::shared_ptr<Session> added = sessions->open("Orvandel 2");
};

} // namespace

// Each session keeps its own instrument object and connected state; holderOf names the session
// holding an address, and a session passed to it is left out.
TEST_F(BusOwnerWithTwoInstruments, EachInstrumentHasItsOwnObjectAndConnectedState) {
    std::optional<double> volts;
    // Not yet connected, so refused.
    EXPECT_EQ(readVoltage(added, volts).reason, "not connected");
    ASSERT_TRUE(connect(panel, 2));
    EXPECT_EQ(readVoltage(added, volts).reason, "not connected"); // the panel's is not its
    ASSERT_TRUE(connect(added, 5));
    EXPECT_TRUE(added->isConnected() && panel->isConnected());
    EXPECT_EQ(sessions->holderOf(5), "Orvandel 2");
    // The only holder of 5 is the session passed, so there is no other.
    EXPECT_EQ(sessions->holderOf(5, added.get()), std::nullopt);
    EXPECT_EQ(sessions->holderOf(2), "Orvandel");

    EXPECT_EQ(readVoltage(added, volts).kind, Outcome::Kind::Value);
    EXPECT_EQ(volts, 7.5);
    EXPECT_EQ(readVoltage(panel, volts).kind, Outcome::Kind::Value);
    // The panel's supply reads 0 V and the added one 7.5 V, so each reading came from its own
    // instrument.
    EXPECT_EQ(volts, 0.0);

    // Releasing one leaves the other connected; a closed session is refused from then on.
    sessions->release(panel);
    EXPECT_EQ(readVoltage(panel, volts).reason, "not connected");
    EXPECT_EQ(sessions->holderOf(2), std::nullopt);
    EXPECT_EQ(readVoltage(added, volts).kind, Outcome::Kind::Value);
    bus->clearTranscript();
    // Closing the added session sends its clear and off-line calls only.
    sessions->close(added);
    const auto released = bus->transcript();
    ASSERT_EQ(released.size(), 2u); // its clear and its off-line, nothing else
    EXPECT_EQ(released[0].call, DriverCall::Ibclr);
    EXPECT_EQ(released[1].call, DriverCall::Ibonl);
    EXPECT_EQ(readVoltage(added, volts).reason, "not connected");
    // Both released, so none is connected.
    EXPECT_FALSE(sessions->anyConnected());
}

// A DropWhenBusy poll waits behind another instrument's work but is dropped when the bus is held
// by its own instrument's work or by bus work; under an operator hold only the held session's poll
// is dropped.
TEST_F(BusOwnerWithTwoInstruments, APollThatSkipsABusyBusWaitsForAnotherInstrumentsWork) {
    ASSERT_TRUE(connect(panel, 2));
    ASSERT_TRUE(connect(added, 5));
    const auto poll = [this](const std::string& name, const std::shared_ptr<Session>& session) {
        owner->request(
            session,
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            BusOwner::Wait::DropWhenBusy, BusOwner::Report::None, &context,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    };
    struct Case {
        const char* running; // whose work holds the bus
        std::shared_ptr<Session> holder;
        std::shared_ptr<Session> polled;
        bool waits;
    };
    const Case cases[] = {
        {"the other instrument's", added, panel, true},
        {"its own instrument's", panel, panel, false},
        {"work on the bus itself", nullptr, added, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        outcomes.clear();
        std::atomic<bool> running = false;
        std::atomic<bool> release = false;
        holdTheBus(c.holder, running, release);
        poll("poll", c.polled);
        // The poll is placed while the bus is held; 50 ms lets a dropped outcome arrive before the
        // hold ends.
        testing_support::turnFor(50ms);
        release = true;
        ASSERT_TRUE(outcomesCome(2));
        EXPECT_EQ(names(), c.waits ? (std::vector<std::string>{"held", "poll"})
                                   : (std::vector<std::string>{"poll", "held"}));
        // A waiting poll's outcome follows the holding work's; a dropped one arrives first.
        const Outcome& polled = c.waits ? outcomes[1].second : outcomes[0].second;
        EXPECT_EQ(polled.kind, c.waits ? Outcome::Kind::Value : Outcome::Kind::Dropped);
    }
    // An operator action (a settings dialog, say) holds its own supply's polls only.
    outcomes.clear();
    {
        const Session::Hold operatorAction(panel);
        poll("panel", panel);
        poll("added", added);
        ASSERT_TRUE(outcomesCome(2));
        EXPECT_EQ(names(), (std::vector<std::string>{"panel", "added"}));
        // Dropped as busy, since the hold stands for the panel.
        EXPECT_EQ(outcomes[0].second.reason, "the bus is busy");
        EXPECT_EQ(outcomes[1].second.kind, Outcome::Kind::Value);
    }
}

// Work queued for a held session waits while another session's queued work runs in turn; the
// holder's own perform runs during the hold, and the held work runs after it.
TEST_F(BusOwnerWithTwoInstruments, AHeldSessionsWorkWaitsWhileAnothersGoesOnInTurn) {
    ASSERT_TRUE(connect(panel, 2));
    ASSERT_TRUE(connect(added, 5));
    const auto queue = [this](const std::string& name, const std::shared_ptr<Session>& session) {
        owner->request(
            session,
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            BusOwner::Wait::Queue, BusOwner::Report::None, &context,
            [this, name](const Outcome& outcome) { outcomes.emplace_back(name, outcome); });
    };
    {
        const Session::Hold dialogOpen(panel);
        queue("panel's step", panel);
        queue("added's step", added);
        queue("added's next", added);
        ASSERT_TRUE(outcomesCome(2));
        testing_support::turnFor(50ms);
        // Both of the added session's steps, in order, and not the panel's.
        EXPECT_EQ(names(), (std::vector<std::string>{"added's step", "added's next"}));
        // Its own operator's work runs while it is held.
        EXPECT_EQ(panel->perform([](Kelvane& supply) { return supply.VOUT(); }), 0.0);
    }
    ASSERT_TRUE(outcomesCome(3));
    // The panel's step comes last, once the hold is over.
    EXPECT_EQ(names().back(), "panel's step");
    EXPECT_EQ(outcomes.back().second.kind, Outcome::Kind::Value);
}

TEST_F(BusOwnerWithTwoInstruments, ASessionThatNeverOpenedADeviceSendsNothingWhenReleased) {
    // Nobody listens at 9: ibdev succeeds, the clear fails; at 31 ibdev itself fails. The
    // window the program opens at start keeps its clean-up on descriptor 0 after a failed
    // open; any other holder sends nothing for what it never opened.
    struct Case {
        const char* who;
        Session::CleanUp cleanUp;
        short address;
        std::vector<DriverCall> released;
    };
    const Case cases[] = {
        {"first window, open failed",
         Session::CleanUp::Always,
         31,
         {DriverCall::Ibclr, DriverCall::Ibonl}},
        {"added window, open failed", Session::CleanUp::OnlyAnOpenedDevice, 31, {}},
        {"added window, clear failed",
         Session::CleanUp::OnlyAnOpenedDevice,
         9,
         {DriverCall::Ibclr, DriverCall::Ibonl}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // A fresh session per case with the case's clean-up rule; only what close sends is
        // recorded.
        const std::shared_ptr<Session> session = sessions->open("tried", c.cleanUp);
        // Connect fails in each case: at 31 in ibdev itself, at 9 in the clear.
        EXPECT_NE(sessions->connect(session, c.address), 1);
        bus->clearTranscript();
        prompt->asked.clear();
        sessions->close(session);
        std::vector<DriverCall> calls;
        for (const auto& call : bus->transcript()) {
            calls.push_back(call.call);
        }
        EXPECT_EQ(calls, c.released);
    }
}

// A requester destroyed while its request is running gets no callback, yet the work runs to the
// end and its query is written.
TEST_F(BusOwnerTest, ARequesterDestroyedWhileItsRequestRunsHearsNothing) {
    connectPanel();
    auto requester = std::make_unique<QObject>();
    // Counted through a shared pointer, so the callback never refers to this frame.
    auto heard = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> running = false;
    std::atomic<bool> release = false;
    owner->request(
        panel,
        [&running, &release](session::Exchange& exchange) {
            running = true;
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            return exchange.instrument().VOUT().has_value();
        },
        BusOwner::Wait::Queue, BusOwner::Report::None, requester.get(),
        [heard](const Outcome&) { ++*heard; });
    ASSERT_TRUE(waitUntil([&running] { return running.load(); }));
    requester.reset(); // gone mid-request
    release = true;
    // Idle means the request has finished, so any outcome would be on its way.
    ASSERT_TRUE(waitUntil([this] { return owner->isIdle(); }));
    // Gives a late callback time to arrive.
    testing_support::turnFor(50ms);
    EXPECT_EQ(*heard, 0);
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"VOUT? "}); // it did run
}

// An operator hold drops its session's DropWhenBusy polls that are already waiting as well as ones
// made during the hold; none reaches the instrument.
TEST_F(BusOwnerTest, AnOperatorActionDropsThePollsAlreadyWaitingAsWellAsThoseThatComeLater) {
    connectPanel();
    // Another supply's request holds the bus thread, so the poll waits its turn behind it.
    bus->addSupply(5);
    const std::shared_ptr<Session> other = sessions->open("Orvandel 2");
    ASSERT_EQ(sessions->connect(other, 5), 1);
    std::atomic<bool> running = false;
    std::atomic<bool> release = false;
    owner->request(
        other,
        [&running, &release](session::Exchange&) {
            running = true;
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            return true;
        },
        BusOwner::Wait::Queue, BusOwner::Report::None, &context, [](const Outcome&) {});
    ASSERT_TRUE(waitUntil([&running] { return running.load(); }));
    bus->clearTranscript();
    queueVoltage("stale poll", BusOwner::Wait::DropWhenBusy);
    // The poll waits behind the other session's work and is not refused.
    EXPECT_EQ(owner->waitingCount(), 1u); // waiting, not refused
    {
        const Session::Hold operatorAction(panel);
        queueVoltage("poll after", BusOwner::Wait::DropWhenBusy);
        // The bus comes free during the hold, when the stale poll would otherwise run.
        release = true;
        panel->perform([](Kelvane& supply) { return supply.ID(); });
    }
    ASSERT_TRUE(outcomesCome(2));
    ASSERT_TRUE(waitUntil([this] { return owner->isIdle(); }));
    testing_support::turnFor(50ms);
    EXPECT_EQ(names(), (std::vector<std::string>{"stale poll", "poll after"}));
    for (const auto& [name, outcome] : outcomes) {
        // Both dropped as busy.
        EXPECT_EQ(outcome.dropReason, session::DropReason::Busy) << name;
    }
    // Only the action's own query reached the instrument.
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"ID?"});
    // Closes the extra session opened here.
    sessions->close(other);
}

// An owner made with Boxes::None shows no report box, even for a request asking for one, and no
// events reach its object on this thread.
TEST_F(BusOwnerTest, AServerShowsNoBoxesAndLeavesNothingWaitingOnItsThread) {
    // A server's owner: its own thread runs no event loop, its requests come from other threads.
    BusOwner server(BusOwner::Boxes::None);
    session::Sessions serverSessions(server);
    const std::shared_ptr<Session> device = serverSessions.open("lab/supply/2");
    int eventsHere = 0;
    // Counts each event delivered to the owner object and lets it through.
    struct Counter final : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent*) override {
            ++*count;
            return false;
        }
    } counter(&eventsHere);
    server.installEventFilter(&counter);
    // All the work comes from another thread: connect, twenty empty performs, a failing call with
    // Report::Operator, then close.
    std::thread client([&] {
        EXPECT_EQ(serverSessions.connect(device, 2), 1);
        for (int i = 0; i < 20; ++i) {
            server.perform([] {});
        }
        bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO);
        const Outcome failed = server.call(
            device,
            [](session::Exchange& exchange) { return exchange.instrument().VOUT().has_value(); },
            0ms, BusOwner::Report::Operator);
        EXPECT_EQ(failed.kind, Outcome::Kind::DriverFailure);
        serverSessions.close(device);
    });
    client.join();
    // Delivers whatever was posted to this thread, so an event left for the owner would be
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(eventsHere, 0);
    EXPECT_TRUE(prompt->asked.empty());
}

// A blocking call made on the owner's thread keeps its 100 ms start deadline while another request
// sits in an 800 ms read, returning as busy well before the read ends.
TEST_F(BusOwnerOnASlowBus, ABlockingCallOnTheOwnersThreadKeepsItsStartDeadline) {
    slow->silenceReads(800ms);
    QObject context;
    owner->request(
        panel, [](session::Exchange& bus) { return bus.instrument().VOUT().has_value(); },
        BusOwner::Wait::Queue, BusOwner::Report::None, &context, [](const Outcome&) {});
    ASSERT_TRUE(waitUntil([&] { return slow->inCall(); }));
    const auto start = std::chrono::steady_clock::now();
    const Outcome late = owner->call(
        panel,
        [](session::Exchange& bus) {
            bus.instrument().Write("IOUT?");
            return true;
        },
        100ms, BusOwner::Report::None);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 600ms);
    EXPECT_EQ(late.dropReason, session::DropReason::Busy);
    ASSERT_TRUE(waitUntil([this] { return owner->isIdle(); }));
    EXPECT_EQ(slow->events(), (std::vector<std::string>{"W VOUT? ", "R timed out"}));
}

TEST_F(BusOwnerTest, ARequesterOnTheBusThreadHasItsOutcomesThereAtOnceInOrderAndOnce) {
    // As the remote endpoint's client: requests made on the bus thread, half of them served
    // at once (serveNow), half at the thread's next turn.
    connectPanel();
    // Written from the bus thread under its mutex and read here after the wait.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> names;
        bool allOnTheBusThread = true;
        std::vector<int> answeredAtOnce;
    };
    // Shared with every callback, so none refers to this frame.
    auto seen = std::make_shared<Seen>();
    auto* here = new QObject();
    // Lives on the bus thread, so requests made from it come from that thread and their callbacks
    // run there.
    here->moveToThread(&owner->busThread());
    constexpr int kRequests = 200;
    // Queued, so the loop runs on the bus thread at its next turn.
    QMetaObject::invokeMethod(
        here,
        [this, here, seen] {
            for (int i = 0; i < kRequests; ++i) {
                owner->request(
                    panel,
                    [](session::Exchange& exchange) {
                        return exchange.instrument().VOUT().has_value();
                    },
                    BusOwner::Wait::Queue, BusOwner::Report::None, here,
                    [seen, i](const Outcome& outcome) {
                        const std::lock_guard lock(seen->mutex);
                        // A "?" marks an outcome other than Value, so the plain names expected
                        // below also prove that every request got a reading.
                        seen->names.push_back(std::to_string(i) +
                                              (outcome.kind == Outcome::Kind::Value ? "" : "?"));
                        seen->allOnTheBusThread &=
                            QThread::currentThread()->objectName() == QStringLiteral("bus");
                    });
                // For odd i, serveNow serves what waits at once: if i + 1 names are in afterwards,
                // request i and its even predecessor were both answered before serveNow returned.
                if (i % 2 == 1) {
                    owner->serveNow();
                    const std::lock_guard lock(seen->mutex);
                    if (seen->names.size() == static_cast<std::size_t>(i + 1)) {
                        seen->answeredAtOnce.push_back(i);
                    }
                }
            }
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(seen->mutex);
        return seen->names.size() >= static_cast<std::size_t>(kRequests);
    }));
    // Leaves time for a repeated callback, which would lengthen names.
    QThread::msleep(20); // nothing more comes afterwards
    // Deleted on its own thread at its next turn.
    here->deleteLater();
    const std::lock_guard lock(seen->mutex);
    std::vector<std::string> expected;
    std::vector<int> odd;
    for (int i = 0; i < kRequests; ++i) {
        expected.push_back(std::to_string(i));
        if (i % 2 == 1) {
            odd.push_back(i);
        }
    }
    EXPECT_EQ(seen->names, expected);
    EXPECT_TRUE(seen->allOnTheBusThread);
    EXPECT_EQ(seen->answeredAtOnce, odd); // each with its predecessor, before serveNow returned
}
