/*
 * Checks the gpib driver layer that sits between callers and an installed backend: how it folds a
 * long status into sixteen bits, the last status, error and count it keeps, how calls fail when no
 * backend is installed, and the per-thread registration it runs before the first driver call when
 * a backend asks for it. Each fixture installs its backend in SetUp and removes it in TearDown, so
 * the process-wide backend never carries over into the next test. The registration tests also
 * install a scripted operator prompt and a program-end handler that throws ProgramEnded. An
 * outcome that would quit the program then only ends the call, and the prompt text and the
 * backend's call log stay available to check.
 */
#include "instrument/gpib/DriverLayer.h"
#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/operator/ProgramEnd.h"
#include "simulator/SimulatedBus.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using testing_support::ProgramEnded;
using testing_support::ScriptedPrompt;

// Non-negative values keep their low 16 bits read as a signed number: 100000 is 0x186A0, its low
// bits 0x86A0 are 34464, and 34464 - 65536 gives -31072. Negative values follow another rule,
// which the table pins: -1 stays -1, but -2 gives 0x7FFE, and -32768 and -65536 give 0.
TEST(SixteenBitForm, FollowsTheDriverRule) {
    struct Case {
        long value;
        int16_t expected;
    };
    const Case cases[] = {
        {0, 0},      {1, 1},   {32767, 32767}, {32768, -32768}, {0x8100, -32512}, {0xC100, -16128},
        {65535, -1}, {-1, -1}, {-2, 0x7FFE},   {-32768, 0},     {-65536, 0},      {100000, -31072},
    };
    for (const Case& c : cases) {
        // Streaming the input value names the failing case in the test output.
        EXPECT_EQ(gpib::sixteenBit(c.value), c.expected) << c.value;
    }
}

// Gives each test its own simulated bus as the backend, so failures queued with failNext never
// reach another test.
class DriverLayerTest : public ::testing::Test {
protected:
    void SetUp() override { gpib::installBackend(bus); }
    void TearDown() override { gpib::installBackend(nullptr); }
    std::shared_ptr<simulator::SimulatedBus> bus = std::make_shared<simulator::SimulatedBus>();
};

TEST_F(DriverLayerTest, KeepsTheLastStatusErrorAndCountOfEachCall) {
    const int16_t ud = gpib::ibdev(0, 2, 0, 13, 1, 0);
    ASSERT_GT(ud, 0);
    EXPECT_EQ(gpib::ibwrt(ud, "VSET 1"), gpib::kCMPL);
    // The count is the number of bytes written, and "VSET 1" has 6.
    EXPECT_EQ(gpib::lastCount(), 6);

    // Queues a single failure for the next ibwrt only, with ERR and CMPL set and the no-listener
    // error.
    bus->failNext(simulator::DriverCall::Ibwrt, gpib::kERR | gpib::kCMPL, gpib::kENOL);
    // kERR | kCMPL is 0x8100, and its sixteen-bit form is -32512, as in the table above; the call
    // returns that form, not the raw long.
    EXPECT_EQ(gpib::ibwrt(ud, "VSET 1"), -32512);
    EXPECT_EQ(gpib::lastStatus(), -32512);
    EXPECT_EQ(gpib::lastError(), gpib::kENOL);
    // The failed call's count of 0 replaces the 6 left by the earlier write, so each call
    // overwrites all three results.
    EXPECT_EQ(gpib::lastCount(), 0);
}

TEST_F(DriverLayerTest, WithoutABackendEveryCallFailsAsWithoutABoard) {
    // Removes the fixture's bus before TearDown does; TearDown installing nullptr a second time
    // must then be harmless.
    gpib::installBackend(nullptr);
    EXPECT_EQ(gpib::ibdev(0, 2, 0, 13, 1, 0), -1);
    EXPECT_LT(gpib::lastStatus(), 0);
    // ENEB is the "No GPIB board" error, so a missing backend looks to callers like a machine
    // without an interface board.
    EXPECT_EQ(gpib::lastError(), gpib::kENEB);
}

// A driver that only fills its results once the thread's variables are registered.
class RegisteringBackend final : public gpib::Backend {
public:
    // Every call appends its name to calls before returning a fixed success, so a test can check
    // the exact order in which the layer reached the backend.
    int ibdev(int, int, int, int, int, int) override { return record("ibdev", 1); }
    int ibclr(int) override { return record("ibclr", gpib::kCMPL); }
    int ibonl(int, int) override { return record("ibonl", gpib::kCMPL); }
    int ibwrt(int, const char*, long) override { return record("ibwrt", gpib::kCMPL); }
    int ibrd(int, char*, long) override { return record("ibrd", gpib::kCMPL); }
    // The thread results always report success, so these tests only see the registration path.
    int threadStatus() override { return gpib::kCMPL; }
    int threadError() override { return 0; }
    long threadCount() override { return 0; }
    bool needsRegistration() const override { return true; }
    // Hands out the queued results in order and answers 0 once the queue is empty, so a test
    // scripts each registration outcome in advance.
    int registerGlobalsForThread() override {
        const int result = results.empty() ? 0 : results.front();
        if (!results.empty()) {
            results.pop_front();
        }
        return record("register", result);
    }
    int unregisterGlobalsForThread() override { return record("unregister", 0); }

    int record(const char* call, int result) {
        calls.emplace_back(call);
        return result;
    }

    // The outcomes the next registerGlobalsForThread calls return, oldest first.
    std::deque<int> results;
    std::vector<std::string> calls;
};

class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        gpib::installBackend(backend);
        orvandel::installOperatorPrompt(prompt);
        // Throwing stands in for ending the process, so the loop in the failure test can try every
        // outcome within one test.
        orvandel::setProgramEndHandler([](int status) { throw ProgramEnded{status}; });
    }
    void TearDown() override {
        // Clears the handler and prompt before removing the backend, leaving no throwing handler
        // installed for later tests.
        orvandel::setProgramEndHandler({});
        orvandel::installOperatorPrompt(nullptr);
        gpib::installBackend(nullptr);
    }
    std::shared_ptr<RegisteringBackend> backend = std::make_shared<RegisteringBackend>();
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>();
};

TEST_F(RegistrationTest, RegistersOnceBeforeTheFirstCall) {
    gpib::ibdev(0, 2, 0, 13, 1, 0);
    gpib::ibclr(1);
    // With an empty result queue, registration answers 0, which counts as success; the second
    // call, ibclr, does not register again.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"register", "ibdev", "ibclr"}));
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(RegistrationTest, AlreadyRegisteredUnregistersAndRegistersAgain) {
    backend->results = {1, 3}; // the second answer is not looked at
    gpib::ibdev(0, 2, 0, 13, 1, 0);
    // An outcome of 1 makes the layer unregister and then register once more before the driver
    // call goes through.
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"register", "unregister", "register", "ibdev"}));
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(RegistrationTest, FailuresShowAStopBoxAndEndTheProgramBeforeAnyCall) {
    struct Case {
        int result;
        const char* message;
        std::vector<std::string> calls;
    };
    // Outcomes 2 and 3 unregister before the program ends, while an unknown outcome such as 7 ends
    // it without unregistering; the calls column checks exactly that.
    const Case cases[] = {
        {2,
         "Operating System is not multi-threaded. Quitting the Program!",
         {"register", "unregister"}},
        {3,
         "Unable to register GPIB thread globals. Quitting the Program!",
         {"register", "unregister"}},
        {7, "Unknown Error for Registering GPIB Globals!!! Quitting the Program!", {"register"}},
    };
    for (const Case& c : cases) {
        // A fresh backend per case empties the call log and makes the layer register again for the
        // new installation.
        backend = std::make_shared<RegisteringBackend>();
        backend->results = {c.result};
        gpib::installBackend(backend);
        prompt->asked.clear();

        try {
            gpib::ibdev(0, 2, 0, 13, 1, 0);
            // Reached only if ibdev returned, meaning the outcome did not end the program.
            ADD_FAILURE() << "the program went on after outcome " << c.result;
        } catch (const ProgramEnded& ended) {
            EXPECT_NE(ended.exitStatus, 0) << c.result; // a launcher or script can tell
        }
        // The log never holds "ibdev", so the driver call is never made once registration has
        // failed.
        EXPECT_EQ(backend->calls, c.calls) << c.result;
        ASSERT_EQ(prompt->asked.size(), 1u);
        EXPECT_EQ(prompt->asked[0].text, c.message);
        EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::Ok);
        EXPECT_EQ(prompt->asked[0].icon, orvandel::PromptIcon::Stop);
    }
}

namespace {
// Turns each trace record into "call -> result" text, using the same field texts the bus trace
// shows elsewhere.
struct TraceLines final : gpib::trace::Sink {
    void record(const gpib::trace::Record& record) override {
        lines.push_back(instrument::traceFieldText(record, instrument::TraceField::Call,
                                                   instrument::TraceData::Text) +
                        " -> " +
                        instrument::traceFieldText(record, instrument::TraceField::Result,
                                                   instrument::TraceData::Text));
    }
    std::vector<std::string> lines;
};
} // namespace

TEST_F(RegistrationTest, TheBusTraceShowsTheRegistrationCalls) {
    // The first outcome, 1, triggers the unregister-and-register-again path, and the second, 0,
    // lets the retry succeed.
    backend->results = {1, 0}; // already registered: unregister, register again
    auto trace = std::make_shared<TraceLines>();
    gpib::trace::addSink(trace);
    gpib::ibdev(0, 2, 0, 13, 1, 0);
    // Removes the sink before checking, so the captured lines end with the ibdev call.
    gpib::trace::removeSink(trace.get());
    // Registration calls appear in the trace under the driver's own function names and in the
    // order made, ahead of the ibdev they guard.
    EXPECT_EQ(trace->lines, (std::vector<std::string>{
                                "RegisterGpibGlobalsForThread() -> 1",
                                "UnregisterGpibGlobalsForThread() -> 0",
                                "RegisterGpibGlobalsForThread() -> 0",
                                "ibdev(board 0, pad 2, sad 0, tmo 13, eot 1, eos 0) -> 1",
                            }));
}
