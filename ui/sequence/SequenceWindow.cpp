/*
 * Edits a list of sequence steps in a table and runs it through a SequenceRunner. steps_ holds the
 * values: every edit, button or file load changes steps_, and then showSteps rebuilds the whole
 * table from it, with filling_ keeping that rebuild from being read back as edits. showRunning
 * enables the controls from the runner's state, the connection and whether there is a step, and is
 * called after each of these changes. The runner's signals fill in the start times, the progress
 * line and the final status.
 */
#include "ui/sequence/SequenceWindow.h"

#include "ui/LaidOutControls.h"
#include "ui/NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Table columns in order, with kColumns as their count. Only the first three hold typed numbers;
// kRamp is a check box and kStarted is filled during a run.
enum Column { kVoltage, kCurrent, kDwell, kRamp, kStarted, kColumns };
// Upper bound of the repeat count; a continuous run is requested separately, as zero passes.
constexpr int kMostPasses = 10000;

// Any column other than voltage or current maps to Dwell, so only columns up to kDwell may be
// passed, which cellEdited ensures.
sequence::Field fieldOf(int column) {
    return column == kVoltage
               ? sequence::Field::Voltage
               : (column == kCurrent ? sequence::Field::Current : sequence::Field::Dwell);
}

QString shownSeconds(double seconds) {
    // Adds 0.5 and truncates to round to the nearest second, then splits the result: 3725.6 s
    // becomes 3726, shown as 1:02:06, with the hours unpadded.
    const auto whole = static_cast<qint64>(seconds + 0.5);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

SequenceWindow::SequenceWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Sequence"));
    setWindowTitle(QStringLiteral("Sequence"));
    resize(720, 480);

    // Starts with no rows; showSteps sizes the table from steps_.
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("tblSteps"));
    table_->setAccessibleName(QStringLiteral("Steps"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Voltage (V)"), QStringLiteral("Current (A)"),
                                       QStringLiteral("Dwell (s)"), QStringLiteral("Ramp"),
                                       QStringLiteral("Started (planned, late by)")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);

    cmdAdd_ = ui::namedButton(this, "cmdAdd", QStringLiteral("&Add"));
    cmdInsert_ = ui::namedButton(this, "cmdInsert", QStringLiteral("&Insert"));
    cmdDelete_ = ui::namedButton(this, "cmdDelete", QStringLiteral("&Delete"));
    cmdUp_ = ui::namedButton(this, "cmdUp", QStringLiteral("Move &Up"));
    cmdDown_ = ui::namedButton(this, "cmdDown", QStringLiteral("Move Do&wn"));
    cmdOpen_ = ui::namedButton(this, "cmdOpen", QStringLiteral("&Open..."));
    cmdSave_ = ui::namedButton(this, "cmdSave", QStringLiteral("Save &As..."));
    spnRepeat_ = new QSpinBox(this);
    spnRepeat_->setObjectName(QStringLiteral("spnRepeat"));
    spnRepeat_->setAccessibleName(QStringLiteral("Repeat"));
    spnRepeat_->setRange(1, kMostPasses);
    spnRepeat_->setSuffix(QStringLiteral(" times"));
    chkContinuous_ = new QCheckBox(QStringLiteral("&Continuously"), this);
    chkContinuous_->setObjectName(QStringLiteral("chkContinuous"));
    cboAtEnd_ = new QComboBox(this);
    cboAtEnd_->setObjectName(QStringLiteral("cboAtEnd"));
    cboAtEnd_->setAccessibleName(QStringLiteral("At the end"));
    // Each entry stores its AtEnd value as an int, which cmdRun_Click casts back.
    cboAtEnd_->addItem(QStringLiteral("Keep the last step's output"),
                       static_cast<int>(SequenceRunner::AtEnd::Keep));
    cboAtEnd_->addItem(QStringLiteral("Return to the settings before the run"),
                       static_cast<int>(SequenceRunner::AtEnd::Return));
    cboAtEnd_->addItem(QStringLiteral("Set 0 V and 0 A"),
                       static_cast<int>(SequenceRunner::AtEnd::Zero));
    cmdRun_ = ui::namedButton(this, "cmdRun", QStringLiteral("&Run"));
    cmdPause_ = ui::namedButton(this, "cmdPause", QStringLiteral("&Pause"));
    cmdStop_ = ui::namedButton(this, "cmdStop", QStringLiteral("&Stop"));
    lblProgress_ = new QLabel(this);
    lblProgress_->setObjectName(QStringLiteral("lblProgress"));
    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setWordWrap(true);

    auto* editing = new QHBoxLayout;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{cmdAdd_, cmdInsert_, cmdDelete_, cmdUp_, cmdDown_}) {
        editing->addWidget(widget);
    }
    editing->addStretch();
    editing->addWidget(cmdOpen_);
    editing->addWidget(cmdSave_);
    auto* running = new QHBoxLayout;
    running->addWidget(new QLabel(QStringLiteral("Repeat:"), this));
    running->addWidget(spnRepeat_);
    running->addWidget(chkContinuous_);
    running->addWidget(new QLabel(QStringLiteral("At the end:"), this));
    running->addWidget(cboAtEnd_);
    running->addStretch();
    running->addWidget(cmdRun_);
    running->addWidget(cmdPause_);
    running->addWidget(cmdStop_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(editing);
    layout->addWidget(table_);
    layout->addLayout(running);
    layout->addWidget(lblProgress_);
    layout->addWidget(lblStatus_);

    connect(cmdAdd_, &QPushButton::clicked, this, &SequenceWindow::cmdAdd_Click);
    connect(cmdInsert_, &QPushButton::clicked, this, &SequenceWindow::cmdInsert_Click);
    connect(cmdDelete_, &QPushButton::clicked, this, &SequenceWindow::cmdDelete_Click);
    connect(cmdUp_, &QPushButton::clicked, this, &SequenceWindow::cmdUp_Click);
    connect(cmdDown_, &QPushButton::clicked, this, &SequenceWindow::cmdDown_Click);
    connect(cmdRun_, &QPushButton::clicked, this, &SequenceWindow::cmdRun_Click);
    connect(cmdPause_, &QPushButton::clicked, this, &SequenceWindow::cmdPause_Click);
    connect(cmdStop_, &QPushButton::clicked, this, &SequenceWindow::cmdStop_Click);
    connect(cmdOpen_, &QPushButton::clicked, this, &SequenceWindow::cmdOpen_Click);
    connect(cmdSave_, &QPushButton::clicked, this, &SequenceWindow::cmdSave_Click);
    // A continuous run ignores the repeat count, so the box is greyed out while Continuously is
    // ticked.
    connect(chkContinuous_, &QCheckBox::toggled, spnRepeat_, &QSpinBox::setDisabled);
    // itemChanged also fires for items set from code, which is why cellEdited checks filling_.
    connect(table_, &QTableWidget::itemChanged, this, &SequenceWindow::cellEdited);

    connect(&runner_, &SequenceRunner::stepStarted, this,
            [this](const SequenceRunner::StepStart& start) {
                const int row = static_cast<int>(start.step);
                // A step index past the table's last row is ignored rather than written outside
                // the table.
                if (row >= table_->rowCount()) {
                    return;
                }
                table_->selectRow(row);
                // The start cell is set without itemChanged reaching cellEdited. With planned 12.0
                // and actual 12.0153, the cell reads "12.0 s, late by 15.3 ms".
                const QSignalBlocker quiet(table_);
                auto* started = new QTableWidgetItem(
                    QStringLiteral("%1 s, late by %2 ms")
                        .arg(start.planned, 0, 'f', 1)
                        .arg((start.actual - start.planned) * 1000.0, 0, 'f', 1));
                // With only the enabled flag, the cell can be neither edited nor selected.
                started->setFlags(Qt::ItemIsEnabled);
                table_->setItem(row, kStarted, started);
            });
    connect(&runner_, &SequenceRunner::progressed, this,
            [this](const SequenceRunner::Progress& progress) {
                // step and pass arrive counted from zero and are shown counted from one; zero
                // passes means a continuous run, and a run with no end has no time left to show.
                lblProgress_->setText(
                    QStringLiteral("step %1 of %2, pass %3 of %4, time left %5")
                        .arg(progress.step + 1)
                        .arg(progress.steps)
                        .arg(progress.pass + 1)
                        .arg(progress.passes == 0 ? QStringLiteral("(continuously)")
                                                  : QString::number(progress.passes))
                        .arg(progress.secondsLeft ? shownSeconds(*progress.secondsLeft)
                                                  : QStringLiteral("(none: continuously)")));
            });
    connect(&runner_, &SequenceRunner::finished, this, [this](const QString& why) {
        // why completes the sentence, and showRunning then redraws the buttons from the runner's
        // state.
        showStatus(QStringLiteral("Sequence %1.").arg(why));
        showRunning();
    });
    showSteps();
    showRunning();
}

void SequenceWindow::setSteps(std::vector<sequence::Step> steps) {
    // Replaces the whole list, then redraws the table and the buttons from it.
    steps_ = std::move(steps);
    showSteps();
    showRunning();
}

void SequenceWindow::showSteps() {
    // Each setItem below emits itemChanged; while filling_ is set, cellEdited ignores those
    // signals.
    filling_ = true;
    // Rows are rebuilt from scratch, so the Started column is emptied each time.
    table_->setRowCount(static_cast<int>(steps_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const sequence::Step& step = steps_[static_cast<std::size_t>(row)];
        table_->setItem(row, kVoltage, new QTableWidgetItem(ui::shownNumber(step.voltage)));
        table_->setItem(row, kCurrent, new QTableWidgetItem(ui::shownNumber(step.current)));
        table_->setItem(row, kDwell, new QTableWidgetItem(ui::shownNumber(step.dwellSeconds)));
        auto* ramp = new QTableWidgetItem;
        // A check box only, with no text to edit.
        ramp->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        ramp->setCheckState(step.ramp ? Qt::Checked : Qt::Unchecked);
        table_->setItem(row, kRamp, ramp);
        auto* started = new QTableWidgetItem;
        started->setFlags(Qt::ItemIsEnabled);
        table_->setItem(row, kStarted, started);
    }
    filling_ = false;
    showRunning(); // Run needs a step
}

void SequenceWindow::cellEdited(QTableWidgetItem* item) {
    if (filling_) {
        return;
    }
    const int row = item->row();
    const int column = item->column();
    if (row < 0 || row >= static_cast<int>(steps_.size())) {
        return;
    }
    sequence::Step& step = steps_[static_cast<std::size_t>(row)];
    // A ramp tick is stored at once, and nothing needs redrawing.
    if (column == kRamp) {
        step.ramp = item->checkState() == Qt::Checked;
        return;
    }
    // The Started column is not part of a step.
    if (column > kDwell) {
        return;
    }
    // Read as the main window reads numbers: the operator's locale, plain decimals.
    const std::optional<double> value = ui::numericValue(item->text());
    // valueProblem gives the reason a value is refused for its field; text that is not a number
    // gets its own reason.
    const std::optional<std::string> problem =
        value ? sequence::valueProblem(fieldOf(column), *value)
              : std::optional<std::string>("it must be a number");
    // A refused value leaves the step unchanged, and showSteps then puts the old value back in the
    // cell: "abc" typed in row 2 shows "Row 2: "abc" refused: it must be a number."
    if (problem) {
        showStatus(QStringLiteral("Row %1: \"%2\" refused: %3.")
                       .arg(row + 1)
                       .arg(item->text(), QString::fromStdString(*problem)));
    } else {
        (column == kVoltage   ? step.voltage
         : column == kCurrent ? step.current
                              : step.dwellSeconds) = *value;
        // An accepted value clears any earlier refusal.
        showStatus(QString());
    }
    showSteps(); // the value kept, shown in the operator's form
}

// Returns -1 when no row is current.
int SequenceWindow::currentRow() const { return table_->currentRow(); }

void SequenceWindow::cmdAdd_Click() {
    // A new row copies the last step, or is a default step when the list is empty, and it becomes
    // the selected row.
    steps_.push_back(steps_.empty() ? sequence::Step{} : steps_.back());
    showSteps();
    table_->selectRow(table_->rowCount() - 1);
}

void SequenceWindow::cmdInsert_Click() {
    // With no current row, the copy goes to the top. The new row duplicates the step at that index
    // and takes its place, pushing the original down one row.
    const int row = std::max(0, currentRow());
    steps_.insert(steps_.begin() + row,
                  steps_.empty() ? sequence::Step{} : steps_[static_cast<std::size_t>(row)]);
    showSteps();
    table_->selectRow(row);
}

void SequenceWindow::cmdDelete_Click() {
    const int row = currentRow();
    // Nothing is deleted without a current row.
    if (row < 0 || row >= static_cast<int>(steps_.size())) {
        return;
    }
    steps_.erase(steps_.begin() + row);
    showSteps();
    // The selection stays at the same index, or moves to the new last row when the last row was
    // deleted.
    table_->selectRow(std::min(row, table_->rowCount() - 1));
}

void SequenceWindow::cmdUp_Click() {
    const int row = currentRow();
    // The top row cannot move up, and nothing moves without a current row.
    if (row <= 0 || row >= static_cast<int>(steps_.size())) {
        return;
    }
    std::swap(steps_[static_cast<std::size_t>(row)], steps_[static_cast<std::size_t>(row - 1)]);
    showSteps();
    table_->selectRow(row - 1);
}

void SequenceWindow::cmdDown_Click() {
    const int row = currentRow();
    // The bottom row cannot move down.
    if (row < 0 || row + 1 >= static_cast<int>(steps_.size())) {
        return;
    }
    std::swap(steps_[static_cast<std::size_t>(row)], steps_[static_cast<std::size_t>(row + 1)]);
    showSteps();
    table_->selectRow(row + 1);
}

void SequenceWindow::cmdRun_Click() {
    // Ignored while disconnected or already running, as the disabled button also prevents.
    if (!connected_ || runner_.isRunning()) {
        return;
    }
    showSteps(); // clears the last run's start times
    QString problem;
    // Zero passes asks the runner for a continuous run.
    const std::size_t passes =
        chkContinuous_->isChecked() ? 0 : static_cast<std::size_t>(spnRepeat_->value());
    const auto atEnd = static_cast<SequenceRunner::AtEnd>(cboAtEnd_->currentData().toInt());
    // A refused run leaves the buttons as they were and shows the runner's reason.
    if (!runner_.run(steps_, passes, atEnd, problem)) {
        showStatus(QStringLiteral("Not run: %1.").arg(problem));
        return;
    }
    showStatus(QStringLiteral("Running."));
    showRunning();
}

void SequenceWindow::cmdPause_Click() {
    // One button both pauses and resumes; showRunning then swaps its label.
    if (runner_.isPaused()) {
        runner_.resume();
        showStatus(QStringLiteral("Running."));
    } else if (runner_.isRunning()) {
        runner_.pause();
        showStatus(QStringLiteral("Paused: the run's clock stands still."));
    }
    showRunning();
}

// Only asks the runner to stop; the status and buttons are redrawn by the finished handler, not
// here.
void SequenceWindow::cmdStop_Click() { runner_.stop(); }

void SequenceWindow::setConnected(bool connected) {
    connected_ = connected;
    // Losing the connection calls abandon on the runner, not stop.
    if (!connected) {
        runner_.abandon();
    }
    showRunning();
}

void SequenceWindow::showRunning() {
    const bool running = runner_.isRunning();
    // Run needs a connection, no run in progress and at least one step.
    cmdRun_->setEnabled(connected_ && !running && !steps_.empty());
    cmdPause_->setEnabled(running);
    cmdPause_->setText(runner_.isPaused() ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    cmdStop_->setEnabled(running);
    // While running, the list can be neither changed nor replaced; Save As stays available because
    // it only reads steps_.
    for (QWidget* widget : std::initializer_list<QWidget*>{cmdAdd_, cmdInsert_, cmdDelete_, cmdUp_,
                                                           cmdDown_, cmdOpen_}) {
        widget->setEnabled(!running);
    }
    // The table also refuses typing during a run.
    table_->setEditTriggers(running ? QAbstractItemView::NoEditTriggers
                                    : QAbstractItemView::AllEditTriggers);
}

void SequenceWindow::showStatus(const QString& text) { lblStatus_->setText(text); }

bool SequenceWindow::openFile(const QString& path) {
    // The whole file is read and parsed before anything changes, so a bad file leaves the current
    // steps as they were.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showStatus(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray text = file.readAll();
    const auto read = sequence::fromCsv(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (const auto* error = std::get_if<sequence::CsvError>(&read)) {
        // Shows the parser's line number and reason; the steps are kept.
        showStatus(QStringLiteral("%1 is not opened: line %2: %3.")
                       .arg(path)
                       .arg(error->line)
                       .arg(QString::fromStdString(error->reason)));
        return false;
    }
    // A good file replaces every step and redraws the table.
    setSteps(std::get<std::vector<sequence::Step>>(read));
    showStatus(QStringLiteral("Opened %1.").arg(path));
    return true;
}

bool SequenceWindow::saveFile(const QString& path) {
    // Written beside the old file and renamed over it: a crash never leaves half a sequence.
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(sequence::toCsv(steps_));
    // A short write or a failed commit is reported; QSaveFile replaces the old file only when
    // commit succeeds.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        showStatus(QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString()));
        return false;
    }
    showStatus(QStringLiteral("Saved %1.").arg(path));
    return true;
}

void SequenceWindow::cmdOpen_Click() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Sequence"), {},
                                                      QStringLiteral("CSV (*.csv);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) {
        openFile(path);
    }
}

void SequenceWindow::cmdSave_Click() {
    // Suggests sequence.csv in the dialog's default folder; cancelling gives an empty path and
    // nothing is saved.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Sequence As"),
                                                      QStringLiteral("sequence.csv"),
                                                      QStringLiteral("CSV (*.csv);;All files (*)"));
    if (!path.isEmpty()) {
        saveFile(path);
    }
}
