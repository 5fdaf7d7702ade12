/*
 * Tests the bus trace window and its TraceModel through the fixture's main window. The window is
 * opened from its menu entry and fed either by real calls (connect, read) or by records built with
 * writeRecord; it is checked through the table's model, named child widgets and files written by
 * saveTo. Records are held until flush() turns them into rows, and pausing keeps taking records
 * while freezing the rows. A bound on calls drops the oldest whole calls, together with their
 * nested lines, and counts them as dropped.
 */
#include "ui/trace/BusTraceWindow.h"
#include "instrument/TraceFile.h"
#include "tests/support/UiFixture.h"
#include "ui/main/ViewMenu.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds an ibwrt record for a write that sent all its bytes: the arguments are ud 1 and the byte
// count, count equals the byte count, and result and status are both 0x100. For "VOUT? " this
// gives count 6, which is copied out later as "ibwrt(ud 1, count 6)" and "Result 256".
gpib::trace::Record writeRecord(std::uint64_t sequence, const std::string& bytes) {
    gpib::trace::Record record;
    record.sequence = sequence;
    record.call = gpib::trace::Call::Ibwrt;
    record.arguments = {1, static_cast<long>(bytes.size())};
    record.hasData = true;
    record.data = bytes;
    record.result = record.status = 0x100;
    record.count = static_cast<long>(bytes.size());
    return record;
}

} // namespace

class BusTraceWindowTest : public testing_support::UiFixture {
protected:
    // Uses EXPECT_NE rather than ASSERT_NE because gtest's fatal assertions only work in functions
    // returning void; each caller asserts on the returned pointer itself.
    BusTraceWindow* openTrace() {
        choose("mnuBusTrace");
        BusTraceWindow* trace = window->viewMenu()->busTraceWindow();
        EXPECT_NE(trace, nullptr);
        return trace;
    }
    // Returns the model the table displays, which the filter narrows, so counts taken here are
    // what the user sees; trace->model() is the TraceModel itself.
    QAbstractItemModel* shown(BusTraceWindow* trace) {
        return trace->findChild<QTableView*>("tblTrace")->model();
    }
    // The column index is the TraceField's value, and the cell is read as its display string.
    QString cell(BusTraceWindow* trace, int row, instrument::TraceField field) {
        return shown(trace)->index(row, static_cast<int>(field)).data().toString();
    }
};

// The bar must hold exactly these eight titles in this order, so Bus and View come right after
// Fault Mask and the earlier menus keep their places.
TEST_F(BusTraceWindowTest, AddedMenusSitAfterFaultMaskAndLeaveTheOtherMenusAlone) {
    QStringList titles;
    for (QAction* entry : window->menuBar()->actions()) {
        titles << entry->text();
    }
    EXPECT_EQ(titles, (QStringList{"&File", "Registers", "Utility", "Protection", "Fault Mask",
                                   "Bus", "View", "About"}));
}

TEST_F(BusTraceWindowTest, OpensFromTheMenuAndFillsAsCallsHappen) {
    BusTraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->isVisible());
    EXPECT_EQ(trace->windowTitle(), "Bus Trace");
    EXPECT_FALSE(trace->isModal());

    click("cmdConnect"); // the main window goes on working beside the trace
    ASSERT_TRUE(window->isConnected());
    click("cmdRead");
    // One read makes ten calls, and they show up only when the model flushes, so the test polls
    // for up to 2000 ms instead of checking at once.
    QTRY_COMPARE_WITH_TIMEOUT(shown(trace)->rowCount(), 10, 2000); // arrives in a batch
    // Row 0 is the ibdev call with its arguments, row 6 carries the query's bytes in quotes, and
    // row 9 shows its status in hex followed by the named bits.
    EXPECT_EQ(cell(trace, 0, instrument::TraceField::Call),
              "ibdev(board 0, pad 2, sad 0, tmo 13, eot 1, eos 0)");
    EXPECT_EQ(cell(trace, 6, instrument::TraceField::Data), "\"VOUT? \"");
    EXPECT_EQ(cell(trace, 9, instrument::TraceField::Status), "&H2100 < END CMPL>");

    // Closed, it stops listening and keeps what it has.
    trace->close();
    // Closing turns global tracing off, so a later read records nothing: even after a forced flush
    // the ten rows stay.
    EXPECT_FALSE(gpib::trace::active());
    click("cmdRead");
    trace->model().flush();
    EXPECT_EQ(shown(trace)->rowCount(), 10);
}

TEST_F(BusTraceWindowTest, PauseFilterHexAndClear) {
    BusTraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    TraceModel& model = trace->model();

    // While paused, recorded and flushed records do not reach the table; the second click shows
    // both at once, with no further flush.
    trace->findChild<QPushButton*>("cmdPause")->click();
    model.record(writeRecord(1, "VOUT? "));
    model.record(writeRecord(2, "ISET  2"));
    model.flush();
    EXPECT_EQ(shown(trace)->rowCount(), 0); // recorded, not shown
    trace->findChild<QPushButton*>("cmdPause")->click();
    EXPECT_EQ(shown(trace)->rowCount(), 2);

    // The filter matches regardless of case: "iset" selects only the record whose bytes are "ISET
    // 2", which has sequence 2.
    trace->findChild<QLineEdit*>("txtFilter")->setText("iset");
    ASSERT_EQ(shown(trace)->rowCount(), 1);
    EXPECT_EQ(cell(trace, 0, instrument::TraceField::Sequence), "2");
    trace->findChild<QLineEdit*>("txtFilter")->clear();

    trace->findChild<QCheckBox*>("chkHex")->setChecked(true);
    // Hex shows each byte as two upper-case digits separated by spaces, so the six bytes of "VOUT?
    // " give six pairs.
    EXPECT_EQ(cell(trace, 0, instrument::TraceField::Data), "56 4F 55 54 3F 20");

    trace->findChild<QPushButton*>("cmdClear")->click();
    EXPECT_EQ(shown(trace)->rowCount(), 0);
}

TEST_F(BusTraceWindowTest, KeepsTheNewestCallsAndCountsTheDropped) {
    // With a bound of 5 and 12 calls flushed every fourth and at the end, calls 8 to 12 remain and
    // 12 - 5 = 7 are counted as dropped.
    TraceModel model(5);
    for (std::uint64_t sequence = 1; sequence <= 12; ++sequence) {
        model.record(writeRecord(sequence, "TRG"));
        if (sequence % 4 == 0) {
            model.flush();
        }
    }
    model.flush();
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.dropped(), 7u);
    EXPECT_EQ(model.recordAt(0).sequence, 8u);
    EXPECT_EQ(model.recordAt(4).sequence, 12u);

    // While paused the bound still holds.
    model.setPaused(true);
    for (std::uint64_t sequence = 13; sequence <= 30; ++sequence) {
        model.record(writeRecord(sequence, "TRG"));
    }
    model.setPaused(false);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.dropped(), 25u);
    EXPECT_EQ(model.recordAt(0).sequence, 26u);
}

TEST_F(BusTraceWindowTest, TheWindowKeepsExactlyTheLast100000Calls) {
    // The default bound is 100000 calls: after 100003 calls the first 3 are dropped and the oldest
    // kept is 4.
    TraceModel model; // the window's own bound
    for (std::uint64_t sequence = 1; sequence <= 100'003; ++sequence) {
        model.record(writeRecord(sequence, "TRG"));
    }
    model.flush();
    ASSERT_EQ(model.rowCount(), 100'000);
    EXPECT_EQ(model.dropped(), 3u);
    EXPECT_EQ(model.recordAt(0).sequence, 4u);
}

// Each call is a record with nested 0 followed by two nested lines that share its sequence. With a
// bound of 2 and three calls, calls 2 and 3 stay with all their lines (6 rows), and the drop count
// of 1 counts calls, not rows.
TEST_F(BusTraceWindowTest, TheBoundCountsCallsAndKeepsTheirNestedLinesWithThem) {
    // Three calls of a "++" controller, each with two lines of bytes under it.
    const auto callWithBytes = [](TraceModel& model, std::uint64_t sequence) {
        model.record(writeRecord(sequence, "VOUT? "));
        for (std::uint32_t nested = 1; nested <= 2; ++nested) {
            gpib::trace::Record line = writeRecord(sequence, "bytes");
            line.nested = nested;
            model.record(line);
        }
    };
    // Runs once unpaused and once paused, to show that held records obey the same rule;
    // SCOPED_TRACE labels any failure with the case.
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        TraceModel model(2);
        model.setPaused(paused);
        for (std::uint64_t sequence = 1; sequence <= 3; ++sequence) {
            callWithBytes(model, sequence);
            model.flush();
        }
        model.setPaused(false);
        ASSERT_EQ(model.rowCount(), 6); // two calls, each with its two lines
        EXPECT_EQ(model.dropped(), 1u);
        EXPECT_EQ(model.recordAt(0).sequence, 2u);
        EXPECT_EQ(model.recordAt(0).nested, 0u);
        EXPECT_EQ(model.recordAt(5).nested, 2u);
    }
}

// Pausing leaves one row in the table, yet the text file has three lines: record 1 plus the two
// held since the pause. Saving writes held records too, without showing them.
TEST_F(BusTraceWindowTest, SaveWhilePausedHoldsWhatCameSincePause) {
    BusTraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    trace->model().record(writeRecord(1, "VOUT? "));
    trace->model().flush();
    trace->findChild<QPushButton*>("cmdPause")->click();
    ASSERT_TRUE(trace->model().isPaused());
    trace->model().record(writeRecord(2, "OUT  1"));
    trace->model().record(writeRecord(3, "TRG"));
    EXPECT_EQ(trace->model().rowCount(), 1); // the table stands still

    QTemporaryDir folder;
    QString error;
    const QString path = folder.filePath("trace.txt");
    ASSERT_TRUE(trace->saveTo(path, BusTraceWindow::FileForm::Text, error));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // In text form each line begins with the sequence followed by two spaces; three records give
    // three lines, so there is no header line.
    EXPECT_TRUE(lines[1].startsWith("2  "));
    EXPECT_TRUE(lines[2].startsWith("3  "));
    EXPECT_EQ(trace->model().rowCount(), 1); // saving does not resume the table
}

TEST_F(BusTraceWindowTest, ShowsThatTheTraceFileCouldNotBeWritten) {
    std::string error;
    // /dev/full opens but fails every write, so the trace file breaks at the first traced call
    // during connecting. Its stderr output is captured to keep the test log quiet, and the sink is
    // removed before the window is opened.
    auto file = instrument::TraceFile::open("/dev/full", error);
    ASSERT_NE(file, nullptr) << error;
    gpib::trace::addSink(file);
    testing::internal::CaptureStderr();
    connectWindow(); // the file fails at the first call; the program goes on
    testing::internal::GetCapturedStderr();
    gpib::trace::removeSink(file.get());
    BusTraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    auto* problem = trace->findChild<QLabel*>("lblTraceFileProblem");
    ASSERT_NE(problem, nullptr);
    // The window's problem label is visible and names the path, and the main window has still
    // connected.
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().startsWith("the bus trace could not be written to /dev/full"))
        << problem->text().toStdString();
    EXPECT_TRUE(window->isConnected());
}

TEST_F(BusTraceWindowTest, CopiesTheSelectedLinesAndSavesTextOrCsv) {
    BusTraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    trace->model().record(writeRecord(1, "VOUT? "));
    trace->model().record(writeRecord(2, "OUT  1"));
    trace->model().record(writeRecord(3, "TRG"));
    trace->model().flush();
    auto* table = trace->findChild<QTableView*>("tblTrace");
    // Rows 0 and 2 are selected, so only records 1 and 3 are copied, each as sequence, two spaces,
    // the call, the quoted data and the result.
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QStringList copied = trace->selectedLines().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 2);
    EXPECT_TRUE(copied[0].startsWith("1  ")) << copied[0].toStdString();
    EXPECT_TRUE(copied[0].contains("ibwrt(ud 1, count 6)  \"VOUT? \"  Result 256"));
    EXPECT_TRUE(copied[1].startsWith("3  "));

    QTemporaryDir folder;
    QString error;
    const QString csv = folder.filePath("trace.csv");
    // The CSV holds the header from traceCsvHeader and then one row per record with every field
    // quoted, hence four rows for three records.
    ASSERT_TRUE(trace->saveTo(csv, BusTraceWindow::FileForm::Csv, error)) << error.toStdString();
    QFile saved(csv);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], QString::fromStdString(instrument::traceCsvHeader()));
    EXPECT_TRUE(rows[2].startsWith("\"2\",")) << rows[2].toStdString();

    // Saving into a folder that does not exist fails and fills error.
    EXPECT_FALSE(
        trace->saveTo(folder.filePath("missing/trace.txt"), BusTraceWindow::FileForm::Text, error));
    EXPECT_FALSE(error.isEmpty());
}
