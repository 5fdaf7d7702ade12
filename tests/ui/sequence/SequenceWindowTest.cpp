/*
 * Exercises the Sequence window opened from the View menu: editing steps in its table, its row
 * buttons, saving and opening CSV files, and running the steps through its SequenceRunner on the
 * simulated bus. The helpers look child widgets up by object name, so they must match the names
 * the window gives them. Tests compare the window's steps(), its status label and the bus's
 * writes. Two tests switch the default locale to German and back to C to show that numbers are
 * shown and typed with a decimal comma while files keep dots. The last tests check that
 * disconnecting stops a run before its next step and that a run waiting for the bus cannot be
 * started twice.
 */
#include "ui/sequence/SequenceWindow.h"
#include "session/BusOwner.h"
#include "tests/support/UiFixture.h"
#include "ui/main/ViewMenu.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

using sequence::Step;

namespace {

class SequenceWindowTest : public testing_support::UiFixture {
protected:
    // EXPECT rather than ASSERT, since gtest's ASSERT returns from the function and needs void.
    // Callers that must stop on null check the pointer themselves.
    SequenceWindow* openSequence() {
        choose("mnuSequence");
        SequenceWindow* sequence = window->viewMenu()->sequenceWindow();
        EXPECT_NE(sequence, nullptr);
        return sequence;
    }
    static QTableWidget* table(SequenceWindow* sequence) {
        return sequence->findChild<QTableWidget*>("tblSteps");
    }
    static QString status(SequenceWindow* sequence) {
        return sequence->findChild<QLabel*>("lblStatus")->text();
    }
    static void press(SequenceWindow* sequence, const char* name) {
        sequence->findChild<QPushButton*>(name)->click();
    }
    // Changing an item's text is what the window reacts to, the same as an operator's edit.
    static void edit(SequenceWindow* sequence, int row, int column, const QString& text) {
        table(sequence)->item(row, column)->setText(text);
    }
};

} // namespace

TEST_F(SequenceWindowTest, EditsInPlaceAndRefusesWhatIsNoSetting) {
    SequenceWindow* sequence = openSequence();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->windowTitle(), "Sequence");
    sequence->setSteps({{5, 1, 2, false}});
    struct Case {
        int column;
        QString text;
        QString reason;
    };
    // The dwell must lie between 0.1 s and 30 days. 30 × 86 400 s = 2 592 000 s, so half a second
    // more is refused.
    const Case cases[] = {
        {0, "", "it must be a number"},
        {0, "nan", "it must be a number"},
        {1, "inf", "it must be a number"},
        {1, "-1", "the current cannot be negative"},
        {2, "0.05", "the dwell must be at least 0.1 s"},
        {2, "2592000.5", "the dwell must be at most 2592000 s (30 days)"},
        {2, "ten", "it must be a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        edit(sequence, 0, c.column, c.text);
        EXPECT_TRUE(status(sequence).endsWith(c.reason + ".")) << status(sequence).toStdString();
        EXPECT_EQ(sequence->steps(), (std::vector<Step>{{5, 1, 2, false}})); // kept as it was
        // The refused text does not stay in the cell.
        EXPECT_NE(table(sequence)->item(0, c.column)->text(), c.text);
    }
    // Under a German default locale, the comma is read as the decimal point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    edit(sequence, 0, 0, "12,5"); // the operator's own decimal comma
    QLocale::setDefault(QLocale::c());
    // Column 3's check box is the step's ramp flag.
    table(sequence)->item(0, 3)->setCheckState(Qt::Checked);
    EXPECT_EQ(sequence->steps(), (std::vector<Step>{{12.5, 1, 2, true}}));
}

TEST_F(SequenceWindowTest, AddInsertDeleteAndMove) {
    SequenceWindow* sequence = openSequence();
    sequence->setSteps({{1, 1, 1, false}, {2, 1, 1, false}, {3, 1, 1, false}});
    const auto volts = [sequence] {
        std::vector<double> values;
        for (const Step& step : sequence->steps()) {
            values.push_back(step.voltage);
        }
        return values;
    };
    // Row 2 (3 V) moves up to row 1 and stays selected, so Delete removes it. Row 0 (2 V) then
    // moves down. The rows made by Insert and Add read 1 V here.
    table(sequence)->selectRow(2);
    press(sequence, "cmdUp");
    EXPECT_EQ(volts(), (std::vector<double>{1, 3, 2}));
    press(sequence, "cmdDelete"); // the moved row stays selected
    EXPECT_EQ(volts(), (std::vector<double>{1, 2}));
    table(sequence)->selectRow(0);
    press(sequence, "cmdDown");
    EXPECT_EQ(volts(), (std::vector<double>{2, 1}));
    press(sequence, "cmdInsert");
    EXPECT_EQ(volts(), (std::vector<double>{2, 1, 1}));
    press(sequence, "cmdAdd");
    EXPECT_EQ(volts(), (std::vector<double>{2, 1, 1, 1}));
}

TEST_F(SequenceWindowTest, FilesRoundTripInEveryLocaleAndABadOneChangesNothing) {
    SequenceWindow* sequence = openSequence();
    const std::vector<Step> steps = {{12.5, 1.25, 0.5, false}, {0.75, 2, 10, true}};
    QTemporaryDir folder;
    const QString path = folder.filePath("ramp.csv");
    // Saved under the German locale, yet the file is written with dots and a header line.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    sequence->setSteps(steps);
    ASSERT_TRUE(sequence->saveFile(path));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(),
              "voltage_V,current_A,dwell_s,ramp\n12.5,1.25,0.5,0\n0.75,2,10,1\n");
    sequence->setSteps({});
    ASSERT_TRUE(sequence->openFile(path));
    EXPECT_EQ(sequence->steps(), steps);
    // Shown with the comma while the German locale is still the default.
    EXPECT_EQ(table(sequence)->item(0, 0)->text(), "12,5"); // shown as the operator reads
    QLocale::setDefault(QLocale::c());

    const QString bad = folder.filePath("bad.csv");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("voltage_V,current_A,dwell_s,ramp\n1,1,1,0\n1,1,0.01,0\n");
    file.close();
    EXPECT_FALSE(sequence->openFile(bad));
    EXPECT_EQ(status(sequence), bad + " is not opened: line 3: the dwell must be at least 0.1 s.");
    EXPECT_EQ(sequence->steps(), steps); // the table as it was
}

TEST_F(SequenceWindowTest, RunsOnlyWhileConnectedAndWithinTheLimits) {
    SequenceWindow* sequence = openSequence();
    sequence->setSteps({{5, 1, 1, false}, {70, 1, 1, false}});
    // Run stays off until the instrument is connected.
    EXPECT_FALSE(sequence->findChild<QPushButton*>("cmdRun")->isEnabled());
    connectWindow();
    EXPECT_TRUE(sequence->findChild<QPushButton*>("cmdRun")->isEnabled());
    press(sequence, "cmdRun");
    // Every row is checked against the instrument's limit before anything is written, so the 70 V
    // in row 2 stops the run with no bus traffic.
    EXPECT_EQ(status(sequence), "Not run: row 2: 70 V is above the instrument's limit of 60 V.");
    EXPECT_TRUE(bus->writes().empty());
}

TEST_F(SequenceWindowTest, RunCanBePressedOnceTheTableHoldsAStepAndNotWhenItIsEmpty) {
    connectWindow();
    SequenceWindow* sequence = openSequence();
    auto* run = sequence->findChild<QPushButton*>("cmdRun");
    EXPECT_FALSE(run->isEnabled()); // nothing to run
    press(sequence, "cmdAdd");
    EXPECT_TRUE(run->isEnabled());
    table(sequence)->selectRow(0);
    press(sequence, "cmdDelete");
    // Deleting the only row turns Run off again.
    EXPECT_FALSE(run->isEnabled());
    press(sequence, "cmdInsert");
    EXPECT_TRUE(run->isEnabled());
}

TEST_F(SequenceWindowTest, ARunShowsItsStepsAndDisconnectStopsItFirst) {
    connectWindow();
    SequenceWindow* sequence = openSequence();
    // Read on the bus thread too, and owned by the clock, as the run's work owns its data.
    auto micros = std::make_shared<std::atomic<std::int64_t>>(0);
    sequence->runner().setClock([micros] { return micros->load(); });
    sequence->setSteps({{5, 1, 1, false}, {6, 1, 1, false}});
    press(sequence, "cmdRun");
    for (int turn = 0; turn < 10; ++turn) { // the run's timer, then the bus thread's work
        QCoreApplication::processEvents();
        settle();
    }
    EXPECT_EQ(bus->writes(),
              (std::vector<std::string>{"VSET  5", "ERR? ", "ISET  1", "ERR? ", "FAULT?"}));
    // With the clock fixed at 0, the step starts at 0.0 s and is late by 0.0 ms.
    EXPECT_EQ(table(sequence)->item(0, 4)->text(), "0.0 s, late by 0.0 ms");
    EXPECT_TRUE(sequence->findChild<QLabel*>("lblProgress")
                    ->text()
                    .startsWith("step 1 of 2, pass 1 of 1, time left"));
    EXPECT_FALSE(sequence->findChild<QPushButton*>("cmdAdd")->isEnabled()); // not while running
    click("cmdConnect"); // disconnect: the run stops before the object goes
    EXPECT_FALSE(sequence->runner().isRunning());
    EXPECT_EQ(status(sequence), "Sequence stopped: the instrument was disconnected.");
    *micros = 5'000'000;
    sequence->runner().poke();
    settle();
    for (const std::string& written : bus->writes()) {
        EXPECT_NE(written, "VSET  6");
    }
}

// Run reads the instrument's limits on the bus thread; while it waits there (behind a slow
// piece of work), a second press on Run is dropped and nothing starts a second run.
TEST_F(SequenceWindowTest, ASecondRunPressWhileTheLimitsAreReadStartsNoSecondRun) {
    connectWindow();
    SequenceWindow* sequence = openSequence();
    // A 10 s dwell keeps the run from ending during the test.
    sequence->setSteps({{5, 1, 10, false}});
    int runsStarted = 0;
    QObject::connect(&sequence->runner(), &SequenceRunner::stepStarted,
                     [&runsStarted](const SequenceRunner::StepStart& start) {
                         runsStarted += start.step == 0 ? 1 : 0;
                     });
    // Something else holds the bus thread for a while (a silent supply's poll, say).
    QObject holder;
    // Queued bus work that sleeps 400 ms, so that the first Run's limit read waits behind it.
    // holder only serves as the request's context object.
    session::BusOwner::instance().request(
        nullptr,
        [](session::Exchange&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, &holder,
        [](const session::Outcome&) {});
    auto* run = sequence->findChild<QPushButton*>("cmdRun");
    QString nestedProblem;
    // Fires after 100 ms, while the first Run is still waiting behind the sleeping work.
    QTimer::singleShot(100, [&] {
        QTest::mouseClick(run, Qt::LeftButton); // the operator's second press
        QString problem;
        if (!sequence->runner().run({{6, 1, 10, false}}, 1, SequenceRunner::AtEnd::Keep,
                                    problem)) { // and a call from code
            nestedProblem = problem;
        }
    });
    QTest::mouseClick(run, Qt::LeftButton);
    for (int turn = 0; turn < 10; ++turn) {
        QCoreApplication::processEvents();
        settle();
    }
    EXPECT_EQ(nestedProblem, "a sequence is running already");
    // Counts only the starts of step 0, one for each run.
    EXPECT_EQ(runsStarted, 1);
    EXPECT_EQ(bus->writes(),
              (std::vector<std::string>{"VSET  5", "ERR? ", "ISET  1", "ERR? ", "FAULT?"}));
    // Stopped so that no run is left going when the fixture tears down.
    press(sequence, "cmdStop");
    settle();
}
