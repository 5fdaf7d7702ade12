/*
 * Tests the sequence runner, which steps a connected supply through settings of voltage, current
 * and dwell, with optional ramps, repeated passes, an end choice and pause, resume, stop and
 * abandon; also tests the CSV writer and reader for step lists. The runner's clock is a
 * microsecond counter the fixture moves: at() sets it, then pokes the runner and waits for the bus
 * owner to go idle and Qt events to be delivered, so each expectation sees everything due by then.
 * Each setting writes VSET, ERR?, ISET and ERR?, and a step's final setting is followed by FAULT?;
 * tests compare whole write lists. A Session::Hold stands in for an operator action holding the
 * bus, under which due settings wait.
 */
#include "sequence/SequenceRunner.h"

#include "instrument/gpib/GpibCodes.h"
#include "session/Sessions.h"
#include "tests/support/BusFixture.h"
#include "tests/support/EventWait.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <clocale>
#include <locale>
#include <thread>

using sequence::Step;
using simulator::DriverCall;

namespace {

// The runner on the simulated supply with a clock the test moves.
class SequenceRunnerTest : public testing_support::BusFixture {
protected:
    // Connects the session at address 2 before the runner exists and clears the transcript, so
    // writes() holds only the runner's traffic; then routes the runner's clock, finish reason and
    // step starts into the fixture.
    void SetUp() override {
        BusFixture::SetUp();
        // Connect answers 1 on success.
        ASSERT_EQ(sessions.connect(supplySession, 2), 1);
        bus->clearTranscript();
        runner = std::make_unique<SequenceRunner>(owner);
        runner->setSession(supplySession);
        // The runner reads the time from micros, which only at() and a few tests change; it never
        // moves by itself.
        runner->setClock([this] { return micros.load(); });
        QObject::connect(runner.get(), &SequenceRunner::finished,
                         [this](const QString& why) { endedWith = why.toStdString(); });
        QObject::connect(
            runner.get(), &SequenceRunner::stepStarted,
            [this](const SequenceRunner::StepStart& start) { starts.push_back(start); });
    }
    // The runner is destroyed before the session it drives is closed.
    void TearDown() override {
        runner.reset();
        sessions.close(supplySession);
        owner.shutDown(); // its thread ends before the bus goes
        BusFixture::TearDown();
    }
    // Moves the clock to `seconds` and lets everything due there happen.
    void at(double seconds) {
        // Adding 0.5 before the cast rounds to the nearest microsecond instead of truncating, so a
        // product that lands a hair under a whole number, such as 999999.9999, still becomes
        // 1000000.
        micros = static_cast<std::int64_t>(seconds * 1e6 + 0.5);
        // Poke and settle are repeated so that work made due by an earlier outcome at the same
        // clock time can also complete before at() returns.
        for (int i = 0; i < 10; ++i) {
            runner->poke();
            settle();
        }
    }
    // What the bus thread was given is done and its outcomes are in.
    void settle() {
        // Waits until the bus owner has no work, then delivers queued events so outcomes posted to
        // this thread reach the runner and the signals recorded here.
        testing_support::waitUntil([this] { return owner.isIdle(); });
        QCoreApplication::processEvents();
    }
    void run(const std::vector<Step>& steps, std::size_t passes = 1,
             SequenceRunner::AtEnd atEnd = SequenceRunner::AtEnd::Keep) {
        QString problem;
        // run() refuses a bad step list with false and fills problem, which the assertion prints.
        ASSERT_TRUE(runner->run(steps, passes, atEnd, problem)) << problem.toStdString();
        // Applies what is due at the current time at once, which for a fresh run is the first
        // step.
        at(static_cast<double>(micros.load()) / 1e6);
    }
    std::vector<std::string> writes() const { return bus->writes(); }
    // The four writes of one setting: each VSET or ISET is followed by an ERR? check; the two
    // spaces and the trailing space are part of the expected text.
    static std::vector<std::string> setOutput(const std::string& volts, const std::string& amps) {
        return {"VSET  " + volts, "ERR? ", "ISET  " + amps, "ERR? "};
    }
    // Concatenates expected write lists in the order given.
    static std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    session::BusOwner owner;
    session::Sessions sessions{owner};
    std::shared_ptr<session::Session> supplySession = sessions.open("Orvandel");
    std::unique_ptr<SequenceRunner> runner;
    std::atomic<std::int64_t> micros = 0; // read by the bus thread too
    std::string endedWith;
    // One entry per stepStarted signal, with planned and actual times on the run's clock and the
    // pass.
    std::vector<SequenceRunner::StepStart> starts;
};

// The query after a step's final setting; ramp points before it have none.
const std::vector<std::string> kFault = {"FAULT?"};

} // namespace

TEST_F(SequenceRunnerTest, ThreeStepsAndARampOnTheBus) {
    run({{5, 1, 1.0, false}, {10, 1, 0.3, true}, {2, 0.5, 0.5, false}});
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault}));
    at(0.999);
    // Step 1's setting and its FAULT? make 5 writes; the ramp is due at 1.0.
    EXPECT_EQ(writes().size(), 5u); // nothing before its time
    at(1.0);
    at(1.1);
    at(1.2);
    at(1.3);
    // The points between are rounded to the instrument's 3 decimals.
    EXPECT_EQ(writes(),
              joined({setOutput("5", "1"), kFault, setOutput("6.667", "1"), setOutput("8.333", "1"),
                      setOutput("10", "1"), kFault, setOutput("2", "0.5"), kFault}));
    EXPECT_TRUE(endedWith.empty());
    at(1.8);
    EXPECT_EQ(endedWith, "finished");
    // 23 = 4 + 1 for step 1, 3 × 4 + 1 for the ramp and 4 + 1 for step 3; the run ends at 1.3 +
    // 0.5 = 1.8.
    EXPECT_EQ(writes().size(), 23u); // Keep: nothing at the end
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_DOUBLE_EQ(starts[1].planned, 1.0);
    EXPECT_DOUBLE_EQ(starts[2].planned, 1.3);
    EXPECT_DOUBLE_EQ(starts[2].actual, 1.3);
}

// Three passes of dwells 0.5 and 0.25 s: each pass lasts 0.75 s, so steps start at 0, 0.5, 0.75,
// 1.25, 1.5 and 2.0, and the run finishes at 2.25.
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
    // Passes count from 0, so the third pass is 2.
    EXPECT_EQ(starts.back().pass, 2u);
}

// Keep sends nothing at the end; Return reads VSET? and ISET? before the run and sets those values
// back after it; Zero sets 0 V and 0 A.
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
        // Sets the simulated supply to 12 V and 2 A directly, not over the bus; the transcript is
        // cleared after, so only the run's writes count.
        bus->supply().receive("VSET  12");
        bus->supply().receive("ISET  2");
        bus->clearTranscript();
        // Each case restarts at clock 0 with an empty finish reason, on the same runner.
        micros = 0;
        endedWith.clear();
        run({{5, 1, 1.0, false}}, 1, c.atEnd);
        at(1.0);
        EXPECT_EQ(endedWith, "finished");
        EXPECT_EQ(writes(), joined({c.before, setOutput("5", "1"), kFault, c.after}));
    }
}

// Stopping at 0.5 sends the Zero end setting once; the second step, due at 1.0, is never sent,
// even with the clock at 5.0.
TEST_F(SequenceRunnerTest, StopAppliesTheEndChoiceAndNothingMore) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
    at(0.5);
    runner->stop();
    at(0.6);
    at(5.0);
    EXPECT_EQ(endedWith, "stopped");
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("0", "0")}));
}

// The run's clock stands still from pause to resume: paused at 0.5 and resumed at 10.0, the step
// due at 1.0 comes at 10.5.
TEST_F(SequenceRunnerTest, PauseStopsTheClockAndResumeGoesOn) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    at(0.5);
    runner->pause();
    at(10.0); // ten seconds real time, half a second on the run's clock... not moving
    // Still only step 1's 5 writes, though the clock passed 1.0.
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

// Two pauses, of 1 s and 1.5 s, both count: if only the last were subtracted, the run's clock at
// 3.49 would read 3.49 − 1.5 = 1.99 and the second step would already be out.
TEST_F(SequenceRunnerTest, EveryPauseCountsNotOnlyTheLast) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    at(0.2);
    runner->pause();
    at(1.2); // 1 s paused
    runner->resume();
    at(1.5); // 0.5 s on the run's clock
    runner->pause();
    at(3.0); // 1.5 s paused
    runner->resume();
    at(3.49);
    EXPECT_EQ(writes().size(), 5u) << "the second step came early";
    at(3.5); // 1.0 s on the run's clock: 0.2 + 0.3 + 0.5
    EXPECT_EQ(writes().size(), 10u);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].actual, 1.0, 1e-9);
}

TEST_F(SequenceRunnerTest, PauseTakesBackASettingWaitingForTheBus) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    {
        // Holding the session keeps the runner's requests waiting, as an operator action would.
        const session::Session::Hold operatorBusy(supplySession);
        at(1.0); // the second step waits for the bus
        runner->pause();
    }
    at(1.5);
    at(4.0);
    EXPECT_EQ(writes().size(), 5u) << "applied while paused";
    EXPECT_TRUE(runner->isPaused());
    EXPECT_TRUE(endedWith.empty());
    runner->resume(); // the run's clock stood at 1.0: the step is due at once
    at(4.0);
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("6", "1"), kFault}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].actual, 1.0, 1e-9);
    at(5.0);
    EXPECT_EQ(endedWith, "finished");
}

// Ramp points that fall due while the bus is held are not sent one by one: only the latest due
// goes out, its lateness is reported, and the ramp then keeps to its schedule.
TEST_F(SequenceRunnerTest, OverdueRampPointsCollapseIntoTheLatestDue) {
    // A ramp from 5 V to 10 V over 1 s: points at 1.0, 1.1 ... 1.9 of 5.5, 6.0 ... 10 V.
    run({{5, 1, 1.0, false}, {10, 1, 1.0, true}, {2, 1, 1.0, false}});
    {
        const session::Session::Hold operatorBusy(supplySession);
        at(1.0);
        at(1.45); // the bus held through five points
    }
    at(1.45);
    // Points at 1.0 to 1.4 collapse into the one at 1.4: 5 + 5 × 0.5 = 7.5 V.
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("7.5", "1")}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_DOUBLE_EQ(starts[1].planned, 1.0);
    EXPECT_NEAR(starts[1].actual - starts[1].planned, 0.45, 1e-9); // the lateness shown
    at(1.5);
    // 13 = 5 + 4 for 7.5 V + 4 for 8 V, the point due at 1.5.
    EXPECT_EQ(writes().size(), 13u); // and on at the schedule's pace: 8 V
    {
        const session::Session::Hold operatorBusy(supplySession);
        at(1.6);
        at(2.5); // past the ramp's end and into the next step
    }
    // Released at 2.5, the points at 1.6 to 1.8 (8.5 to 9.5 V) are dropped, and step 3, planned at
    // 2.0, starts 0.5 s late.
    at(2.5);
    // The ramp's own end value is never skipped, then the step now due.
    EXPECT_EQ(writes(),
              joined({setOutput("5", "1"), kFault, setOutput("7.5", "1"), setOutput("8", "1"),
                      setOutput("10", "1"), kFault, setOutput("2", "1"), kFault}));
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_NEAR(starts[2].actual - starts[2].planned, 0.5, 1e-9);
}

// Step 1 dwells 2592000 s, that is 2,592,000,000 ms, more than an int timer interval holds; the
// timer waits at most an hour at a time and then the exact rest.
TEST_F(SequenceRunnerTest, ALongDwellIsWaitedInPartsOfAnHour) {
    const double days30 = sequence::kLongestDwellSeconds;
    run({{5, 1, days30, false}, {6, 1, 1.0, false}});
    // The runner's timer is found by its object name.
    const auto* timer = runner->findChild<QTimer*>(QStringLiteral("stepTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3600 * 1000); // not an overflowed, spinning 0
    // With 10 s left, the next wait is exactly those 10 s.
    at(days30 - 10);
    EXPECT_EQ(timer->interval(), 10 * 1000);
    EXPECT_EQ(writes().size(), 5u);
    at(days30);
    EXPECT_EQ(writes().size(), 10u);
}

// Stopping while a hold keeps the Zero end setting waiting, then abandoning, must emit finished
// only once, with the disconnection reason, and send no end setting.
TEST_F(SequenceRunnerTest, AbandonWhileTheEndSettingWaitsFinishesOnce) {
    std::vector<std::string> ends;
    // A second connection keeps every emission, since endedWith keeps only the latest.
    QObject::connect(runner.get(), &SequenceRunner::finished,
                     [&ends](const QString& why) { ends.push_back(why.toStdString()); });
    run({{5, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
    {
        const session::Session::Hold operatorBusy(supplySession);
        runner->stop(); // the end setting waits for the bus
        runner->abandon();
    }
    at(2.0);
    EXPECT_EQ(ends, (std::vector<std::string>{"stopped: the instrument was disconnected"}));
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault}));
}

// Before any run, a step beyond the instrument's 60 V or 10 A limit refuses the whole list, naming
// its 1-based row, and nothing is sent, not even the valid first row.
TEST_F(SequenceRunnerTest, AStepBeyondTheLimitsStopsTheRunFromStarting) {
    QString problem;
    EXPECT_FALSE(runner->run({{5, 1, 1, false}, {70, 1, 1, false}}, 1, SequenceRunner::AtEnd::Keep,
                             problem));
    EXPECT_EQ(problem, "row 2: 70 V is above the instrument's limit of 60 V");
    // The same problem string is reused; the second refusal overwrites it.
    EXPECT_FALSE(runner->run({{5, 11, 1, false}}, 1, SequenceRunner::AtEnd::Keep, problem));
    EXPECT_EQ(problem, "row 1: 11 A is above the instrument's limit of 10 A");
    // Moving the clock after the refusals must send nothing.
    at(1);
    EXPECT_TRUE(writes().empty());
}

// Each stop ends the run at step 1 with its reason, and nothing is sent after the failing
// exchange, not even the Zero end setting; only the driver failure, a timed-out read of the first
// ERR?, raises a report.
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
             // Replies are used in order: both ERR? checks of step 1's setting answer 0, then
             // FAULT? answers 8.
             bus->answerNextQuery("ERR 0\r\n");
             bus->answerNextQuery("ERR 0\r\n");
             bus->answerNextQuery("FAULT 8\r\n");
         },
         "stopped at step 1 of pass 1: fault: OV", joined({setOutput("5", "1"), kFault}), 0},
        {"an error register that gives no usable reply",
         [this] { bus->answerNextQuery("ERR ?\r\n"); },
         "stopped at step 1 of pass 1: the error register gave no usable reply",
         {"VSET  5", "ERR? "},
         0},
        {"a driver failure",
         [this] { bus->failNext(DriverCall::Ibrd, gpib::kERR | gpib::kTIMO, gpib::kEABO); },
         "stopped at step 1 of pass 1: ibrd failed (see the report)",
         {"VSET  5", "ERR? "},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the 60 V limit, since the instrument-error case lowers it to 4 V so that VSET 5
        // is refused.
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

// A step due at 1.0 while a hold stands waits and goes out as soon as the hold ends, at 1.25, with
// 0.25 s of lateness reported.
TEST_F(SequenceRunnerTest, AStepDueWhileAnOperatorActionHoldsTheBusIsAppliedRightAfterIt) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    {
        const session::Session::Hold settingsDialog(supplySession);
        at(1.0);
        at(1.2);
        EXPECT_EQ(writes().size(), 5u); // waits, not skipped
        // Set without a poke, so nothing more happens until at(1.25) after the hold.
        micros = 1'250'000;
    }
    at(1.25);
    EXPECT_EQ(writes(), joined({setOutput("5", "1"), kFault, setOutput("6", "1"), kFault}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1].actual - starts[1].planned, 0.25, 1e-9); // the lateness shown
}

// Abandoning while step 2 waits for the bus ends the run as disconnected, and nothing more is
// written, not even the Zero end setting.
TEST_F(SequenceRunnerTest, ReleasingTheInstrumentStopsTheRunAndSendsNothingMore) {
    run({{5, 1, 1.0, false}, {6, 1, 1.0, false}}, 1, SequenceRunner::AtEnd::Zero);
    {
        const session::Session::Hold operatorBusy(supplySession);
        at(1.0); // the second step waits
        runner->abandon();
    }
    // Cleared here, so anything sent from now on shows.
    bus->clearTranscript();
    at(3.0);
    EXPECT_EQ(endedWith, "stopped: the instrument was disconnected");
    EXPECT_TRUE(writes().empty());
}

// The CSV writer and reader keep a decimal point whatever the C, C++ and Qt locales say.
TEST(SequenceFile, RoundTripInTheCAndAGermanLocale) {
    const std::vector<Step> steps = {{12.5, 1.25, 0.1, false}, {0.001, 10, 3600, true}};
    // German numbers have a decimal comma, in the C library's, the C++ library's and Qt's
    // rules alike (the program runs in the user's locale); the file keeps its points.
    for (const char* name : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(name);
        // std::locale::global returns the previous global locale, kept to restore at the end of
        // the iteration.
        const std::locale previous = std::locale::global(std::locale::classic());
        // A default-constructed QLocale copies the current default, kept to restore it.
        const QLocale previousQt;
        try {
            // Setting a named global C++ locale also sets the C library's locale, which the
            // localeconv check below relies on.
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
            FAIL() << "the locale " << name
                   << " is missing on this machine (`make deps` generates it)";
        }
        if (std::string(name) != "C") {
            QLocale::setDefault(QLocale(QLocale::German));
            // Confirms the German locale really uses a comma, so the round trip proves something.
            ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
            ASSERT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), ',');
        }
        const std::string text = sequence::toCsv(steps);
        // A header, then one row per step, with ramp as 0 or 1 and no trailing zeros on the
        // numbers.
        EXPECT_EQ(text, "voltage_V,current_A,dwell_s,ramp\n12.5,1.25,0.1,0\n0.001,10,3600,1\n");
        // fromCsv gives either the steps or a CsvError.
        const auto back = sequence::fromCsv(text);
        ASSERT_TRUE(std::holds_alternative<std::vector<Step>>(back));
        EXPECT_EQ(std::get<std::vector<Step>>(back), steps);
        QLocale::setDefault(previousQt);
        std::locale::global(previous);
    }
}

// Each bad text is refused with the 1-based line of its problem and the reason.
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
        {"voltage_V,current_A,dwell_s,ramp\n1,1,2592000,0\n1,1,2592000.001,0\n",
         {3, "the dwell must be at most 2592000 s (30 days)"}},
        {"voltage_V,current_A,dwell_s,ramp\n1,1,1e308,1\n",
         {2, "the dwell must be at most 2592000 s (30 days)"}},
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
