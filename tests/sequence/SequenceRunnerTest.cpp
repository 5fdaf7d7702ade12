#include "sequence/SequenceRunner.h"

#include "instrument/gpib/GpibCodes.h"
#include "tests/support/BusFixture.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

using sequence::Step;
using simulator::DriverCall;

namespace {

// The runner on the simulated supply with a clock the test moves.
class SequenceRunnerTest : public testing_support::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        connectSupply();
        owner.setConnected(true);
        runner = std::make_unique<SequenceRunner>(owner);
        runner->setClock([this] { return micros.load(); });
        QObject::connect(runner.get(), &SequenceRunner::finished,
                         [this](const QString& why) { endedWith = why.toStdString(); });
        QObject::connect(
            runner.get(), &SequenceRunner::stepStarted,
            [this](const SequenceRunner::StepStart& start) { starts.push_back(start); });
    }
    void TearDown() override {
        runner.reset();
        owner.shutDown(); // its thread ends before the bus goes
        BusFixture::TearDown();
    }
    // Moves the clock to `seconds` and lets everything due there happen.
    void at(double seconds) {
        micros = static_cast<std::int64_t>(seconds * 1e6 + 0.5);
        for (int i = 0; i < 10; ++i) {
            runner->poke();
            settle();
        }
    }
    // What the bus thread was given is done and its outcomes are in.
    void settle() {
        testing_support::waitUntil([this] { return owner.isIdle(); });
        QCoreApplication::processEvents();
    }
    void run(const std::vector<Step>& steps, std::size_t passes = 1,
             SequenceRunner::AtEnd atEnd = SequenceRunner::AtEnd::Keep) {
        QString problem;
        ASSERT_TRUE(runner->run(steps, passes, atEnd, problem)) << problem.toStdString();
        at(static_cast<double>(micros.load()) / 1e6);
    }
    std::vector<std::string> writes() const { return bus->writes(); }
    static std::vector<std::string> setOutput(const std::string& volts, const std::string& amps) {
        return {"VSET  " + volts, "ERR? ", "ISET  " + amps, "ERR? "};
    }
    static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    session::BusOwner owner;
    std::unique_ptr<SequenceRunner> runner;
    std::atomic<std::int64_t> micros = 0; // read by the bus thread too
    std::string endedWith;
    std::vector<SequenceRunner::StepStart> starts;
};

const std::vector<std::string> kFault = {"FAULT?"};

} // namespace

TEST_F(SequenceRunnerTest, ThreeStepsAndARampOnTheBus) {
    run({{5, 1, 1.0, false}, {10, 1, 0.3, true}, {2, 0.5, 0.5, false}});
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault}));
    at(0.999);
    EXPECT_EQ(writes().size(), 5u); // nothing before its time
    at(1.0);
    at(1.1);
    at(1.2);
    at(1.3);
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("6.66666666666667", "1"),
                                setOutput("8.33333333333333", "1"), setOutput("10", "1"), kFault,
                                setOutput("2", "0.5"), kFault}));
    EXPECT_TRUE(endedWith.empty());
    at(1.8);
    EXPECT_EQ(endedWith, "finished");
    EXPECT_EQ(writes().size(), 23u); // Keep: nothing at the end
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[1].planned, 1.0);
    EXPECT_DOUBLE_EQ(starts[2].planned, 1.3);
    EXPECT_DOUBLE_EQ(starts[2].actual, 1.3);
}

TEST_F(SequenceRunnerTest, RepeatedPassesStartOnTheSumOfTheDwells) {
    run({{1, 1, 0.5, false}, {2, 1, 0.25, false}}, 3);
    for (const double t : {0.5, 0.75, 1.25, 1.5, 2.0, 2.25}) {
        at(t);
    }
    EXPECT_EQ(endedWith, "finished");
    std::vector<double> planned;
    for (const auto& start : starts) {
        planned.push_back(start.planned);
    }
    EXPECT_EQ(planned, (std::vector<double>{0, 0.5, 0.75, 1.25, 1.5, 2.0}));
    EXPECT_EQ(starts.back().pass, 2u);
}

TEST_F(SequenceRunnerTest, EachEndChoice) {
    struct Case {
        SequenceRunner::AtEnd atEnd;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {SequenceRunner::AtEnd::Keep, {}, {}},
        {SequenceRunner::AtEnd::Return, {"VSET?", "ISET?"}, setOutput("12", "2")},
        {SequenceRunner::AtEnd::Zero, {}, setOutput("0", "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.atEnd));
        bus->supply().receive("VSET  12");
        bus->supply().receive("ISET  2");
        bus->clearTranscript();
        micros = 0;
        endedWith.clear();
        run({{5, 1, 1.0, false}}, 1, c.atEnd);
        at(1.0);
        EXPECT_EQ(endedWith, "finished");
        EXPECT_EQ(writes(), joined({c.before, setOutput("5", "1"), kFault, c.after}));
    }
}

TEST_F(SequenceRunnerTest, StopAppliesTheEndChoiceAndNothingMore) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
    at(0.5);
    runner->stop();
    at(0.6);
    at(5.0);
    EXPECT_EQ(endedWith, "stopped");
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("0", "0")}));
}

TEST_F(SequenceRunnerTest, PauseStopsTheClockAndResumeGoesOn) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    at(0.5);
    runner->pause();
    at(10.0); // ten seconds real time, half a second on the run's clock... not moving
    EXPECT_EQ(writes().size(), 5u);
    runner->resume();
    at(10.4);
    EXPECT_EQ(writes().size(), 5u);
    at(10.5); // 0.5 s before the pause + 0.5 s after it
    EXPECT_EQ(writes().size(), 10u);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_DOUBLE_EQ(starts[1].planned, 1.0);
    EXPECT_NEAR(starts[1].actual, 1.0, 1e-9); // on the run's clock: not late at all
}

TEST_F(SequenceRunnerTest, AStepBeyondTheLimitsStopsTheRunFromStarting) {
    QString problem;
    EXPECT_FALSE(runner->run({{5, 1, 1, false}, {70, 1, 1, false}}, 1, SequenceRunner::AtEnd::Keep,
                             problem));
    EXPECT_EQ(problem, "row 2: 70 V is above the instrument's limit of 60 V");
    EXPECT_FALSE(runner->run({{5, 11, 1, false}}, 1, SequenceRunner::AtEnd::Keep, problem));
    EXPECT_EQ(problem, "row 1: 11 A is above the instrument's limit of 10 A");
    at(1);
    EXPECT_TRUE(writes().empty());
}

TEST_F(SequenceRunnerTest, AnInstrumentErrorAFaultOrADriverFailureStopsTheRunAtOnce) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string why;
        std::vector<std::string> sent;
        std::size_t reports;
    };
    const Case cases[] = {
        {"an instrument error",
         [this] { bus->supply().receive("VMAX  4"); },
         "stopped at step 1 of pass 1: instrument error 6: Attemp to Exceed Soft Limits.",
         {"VSET  5", "ERR? "},
         0},
        {"a fault bit",
         [this] {
             bus->answerNextQuery("ERR 0\r\n");
             bus->answerNextQuery("ERR 0\r\n");
             bus->answerNextQuery("FAULT 8\r\n");
         },
         "stopped at step 1 of pass 1: fault: OV", joined({setOutput("5", "1"), kFault}), 0},
        {"a driver failure",
         [this] { bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO); },
         "stopped at step 1 of pass 1: ibrd failed (see the report)",
         {"VSET  5", "ERR? "},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->supply().receive("VMAX  60");
        bus->clearTranscript();
        prompt->asked.clear();
        micros = 0;
        endedWith.clear();
        c.script();
        run({{5, 1, 1.0, false}, {6, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
        at(2.0);
        EXPECT_EQ(endedWith, c.why);
        EXPECT_EQ(writes(), c.sent); // nothing more, not even the end choice
        EXPECT_EQ(prompt->asked.size(), c.reports);
    }
}

TEST_F(SequenceRunnerTest, AStepDueWhileAnOperatorActionHoldsTheBusIsAppliedRightAfterIt) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    {
        const session::BusOwner::Foreground settingsDialog(owner);
        at(1.0);
        at(1.2);
        EXPECT_EQ(writes().size(), 5u); // waits, not skipped
        micros = 1'250'000;
    }
    at(1.25);
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("6", "1"), kFault}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].actual - starts[1].planned, 0.25, 1e-9); // the lateness shown
}

TEST_F(SequenceRunnerTest, ReleasingTheInstrumentStopsTheRunAndSendsNothingMore) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
    {
        const session::BusOwner::Foreground operatorBusy(owner);
        at(1.0); // the second step waits
        runner->abandon();
    }
    bus->clearTranscript();
    at(3.0);
    EXPECT_EQ(endedWith, "stopped: the instrument was disconnected");
    EXPECT_TRUE(writes().empty());
}

TEST(SequenceFile, RoundTripInTheCAndAGermanLocale) {
    const std::vector<Step> steps = {{12.5, 1.25, 0.1, false}, {0.001, 10, 3600, true}};
    for (const char* name : {"C", "de_DE.UTF-8"}) {
        const std::locale previous = std::locale::global(std::locale::classic());
        try {
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
            // a machine without that locale still checks the C one
        }
        const std::string text = sequence::toCsv(steps);
        EXPECT_EQ(text, "voltage_V,current_A,dwell_s,ramp\n12.5,1.25,0.1,0\n0.001,10,3600,1\n");
        const auto back = sequence::fromCsv(text);
        ASSERT_TRUE(std::holds_alternative<std::vector<Step>>(back));
        EXPECT_EQ(std::get<std::vector<Step>>(back), steps);
        std::locale::global(previous);
    }
}

TEST(SequenceFile, ABadFileIsRefusedWithItsLineAndWhy) {
    const std::pair<const char*, sequence::CsvError> cases[] = {
        {"", {1, "the file is empty"}},
        {"volts,amps\n", {1, "the first line must be voltage_V,current_A,dwell_s,ramp"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,1,1,0\n1,1,1\n", {3, "expected 4 fields, found 3"}},
        {"voltage_V,current_A,dwell_s,ramp\r\n1,1,1,0\r\n1;5,1,1,0\r\n",
         {3, "the voltage '1;5' is not a number with a point"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,1,1,0\n1,1,1,2\n",
         {3, "ramp must be 0 or 1, not '2'"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,1,0.05,0\n", {2, "the dwell must be at least 0.1 s"}},
        {"voltage_V,current_A,dwell_s,ramp\n-1,1,1,0\n", {2, "the voltage cannot be negative"}},
        {"voltage_V,current_A,dwell_s,ramp\nnan,1,1,0\n",
         {2, "the voltage 'nan' is not a number with a point"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,1e999,1,0\n",
         {2, "the current '1e999' is not a number with a point"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,\"1,5\",1,0\n", {2, "expected 4 fields, found 5"}},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = sequence::fromCsv(text);
        ASSERT_TRUE(std::holds_alternative<sequence::CsvError>(read)) << text;
        EXPECT_EQ(std::get<sequence::CsvError>(read).line, expected.line) << text;
        EXPECT_EQ(std::get<sequence::CsvError>(read).reason, expected.reason) << text;
    }
}
