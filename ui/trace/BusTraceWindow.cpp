#include "ui/trace/BusTraceWindow.h"

#include "instrument/TraceFile.h"
#include "ui/LaidOutControls.h"

#include "ui/ProgramIdentity.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include <set>

namespace {} // namespace

BusTraceWindow::BusTraceWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::make_shared<TraceModel>()) {
    setObjectName(QStringLiteral("BusTrace"));
    setWindowTitle(QStringLiteral("Bus Trace"));
    resize(980, 420);

    pause_ = ui::namedButton(this, "cmdPause", QStringLiteral("&Pause"));
    pause_->setCheckable(true);
    clear_ = ui::namedButton(this, "cmdClear", QStringLiteral("C&lear"));
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("txtFilter"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    hex_ = new QCheckBox(QStringLiteral("&Hex"), this);
    hex_->setObjectName(QStringLiteral("chkHex"));
    copy_ = ui::namedButton(this, "cmdCopy", QStringLiteral("&Copy"));
    save_ = ui::namedButton(this, "cmdSave", QStringLiteral("&Save..."));
    fileProblem_ = new QLabel(this);
    fileProblem_->setObjectName(QStringLiteral("lblTraceFileProblem"));
    fileProblem_->setWordWrap(true);
    fileProblem_->hide();
    dropped_ = new QLabel(this);
    dropped_->setObjectName(QStringLiteral("lblDropped"));
    showDropped(0);

    filtered_ = new QSortFilterProxyModel(this);
    filtered_->setSourceModel(model_.get());
    filtered_->setFilterKeyColumn(-1);
    filtered_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("tblTrace"));
    table_->setModel(filtered_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    table_->horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {50, 150, 60, 55, 200, 200, 55, 140, 50};
    for (int column = 0; column < static_cast<int>(std::size(widths)); ++column) {
        table_->setColumnWidth(column, widths[column]);
    }

    auto* tools = new QHBoxLayout;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{pause_, clear_, filter_, hex_, copy_, save_}) {
        tools->addWidget(widget);
    }
    tools->addStretch();
    tools->addWidget(dropped_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(fileProblem_);
    layout->addWidget(table_);

    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        model_->setPaused(paused);
        pause_->setText(paused ? QStringLiteral("&Resume") : QStringLiteral("&Pause"));
    });
    connect(clear_, &QPushButton::clicked, model_.get(), &TraceModel::clear);
    connect(filter_, &QLineEdit::textChanged, filtered_,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(hex_, &QCheckBox::toggled, this, [this](bool hex) {
        model_->setDataForm(hex ? instrument::TraceData::Hex : instrument::TraceData::Text);
        filtered_->invalidate();
    });
    connect(copy_, &QPushButton::clicked, this, &BusTraceWindow::copySelection);
    connect(save_, &QPushButton::clicked, this, &BusTraceWindow::saveWithDialog);
    connect(model_.get(), &TraceModel::droppedChanged, this, &BusTraceWindow::showDropped);
    auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
    connect(copyKey, &QShortcut::activated, this, &BusTraceWindow::copySelection);

    // Follow the newest call while the view is at its end.
    connect(model_.get(), &TraceModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = table_->verticalScrollBar();
        following_ = bar->value() == bar->maximum();
    });
    connect(model_.get(), &TraceModel::rowsArrived, this, [this] {
        showTraceFileProblem();
        if (following_) {
            table_->scrollToBottom();
        }
    });
}

BusTraceWindow::~BusTraceWindow() { listen(false); }

void BusTraceWindow::showTraceFileProblem() {
    const std::string problem = instrument::TraceFile::problem();
    fileProblem_->setText(QString::fromStdString(problem));
    fileProblem_->setVisible(!problem.empty());
}

void BusTraceWindow::listen(bool on) {
    if (on == listening_) {
        return;
    }
    listening_ = on;
    if (on) {
        showTraceFileProblem();
        // Records reach the model on this thread, whichever thread made the call.
        gpib::trace::addSink(model_->listener());
    } else {
        gpib::trace::removeSink(model_->listener().get());
    }
}

void BusTraceWindow::showEvent(QShowEvent* event) {
    listen(true);
    QWidget::showEvent(event);
}

void BusTraceWindow::closeEvent(QCloseEvent* event) {
    listen(false); // no cost on the bus while nobody looks
    model_->flush();
    QWidget::closeEvent(event);
}

void BusTraceWindow::showDropped(quint64 dropped) {
    dropped_->setText(QStringLiteral("Dropped: %1").arg(dropped));
}

QString BusTraceWindow::selectedLines() const {
    std::set<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) {
        rows.insert(filtered_->mapToSource(index).row());
    }
    QStringList lines;
    for (const int row : rows) {
        lines << QString::fromStdString(
            instrument::traceLine(model_->recordAt(row), model_->dataForm()));
    }
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void BusTraceWindow::copySelection() {
    const QString lines = selectedLines();
    if (!lines.isEmpty()) {
        QApplication::clipboard()->setText(lines);
    }
}

bool BusTraceWindow::saveTo(const QString& path, FileForm form, QString& error) {
    model_->flush();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    if (form == FileForm::Csv) {
        out << QString::fromStdString(instrument::traceCsvHeader()) << '\n';
    }
    // The whole trace, also what came while the table was paused.
    model_->forEachRecord([&](const gpib::trace::Record& record) {
        out << QString::fromStdString(form == FileForm::Csv
                                          ? instrument::traceCsvRow(record, model_->dataForm())
                                          : instrument::traceLine(record, model_->dataForm()))
            << '\n';
    });
    out.flush();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

void BusTraceWindow::saveWithDialog() {
    QString chosenFilter;
    const QString text = QStringLiteral("Text (*.txt)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Bus Trace"),
                                                QStringLiteral("bus-trace.txt"),
                                                text + QStringLiteral(";;") + csv, &chosenFilter);
    if (path.isEmpty()) {
        return;
    }
    const bool asCsv =
        chosenFilter == csv || path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    QString error;
    if (!saveTo(path, asCsv ? FileForm::Csv : FileForm::Text, error)) {
        QMessageBox::warning(
            this, ui::kProgramTitle,
            QStringLiteral("The trace could not be saved to %1: %2").arg(path, error));
    }
}
