#include "ui/monitor/OutputMonitorWindow.h"

#include "ui/LaidOutControls.h"

#include <QAction>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kShortestIntervalSeconds = 0.2;
// More points than this per line cannot be told apart on a screen; drawing them would only
// cost time and memory.
constexpr std::size_t kMostDrawnPoints = 2000;
constexpr double kLongestIntervalSeconds = 60.0;

struct Span {
    const char* caption;
    int seconds;
};
constexpr Span kSpans[] = {{"1 min", 60}, {"5 min", 300},    {"15 min", 900},
                           {"1 h", 3600}, {"6 h", 6 * 3600}, {"24 h", 24 * 3600}};

QString shown(double value, const char* unit) {
    return QLocale().toString(value, 'f', 3) + QLatin1Char(' ') + QLatin1String(unit);
}

// Ticks at 1, 2 or 5 times a power of ten, about five intervals, covering [low, high].
struct RoundTicks {
    double min;
    double max;
    int count;
};
RoundTicks roundTicks(double low, double high) {
    const double rough = (high - low) / 5.0;
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    const double mantissa = rough / decade;
    const double step = (mantissa <= 1.0   ? 1.0
                         : mantissa <= 2.0 ? 2.0
                         : mantissa <= 5.0 ? 5.0
                                           : 10.0) *
                        decade;
    const double min = std::floor(low / step) * step;
    const double max = std::ceil(high / step) * step;
    return {min, max, static_cast<int>(std::lround((max - min) / step)) + 1};
}

// Changes the axis only where it differs: every change redraws each line on it.
void showTicks(QValueAxis* axis, const RoundTicks& ticks) {
    if (axis->min() != ticks.min || axis->max() != ticks.max) {
        axis->setRange(ticks.min, ticks.max);
    }
    if (axis->tickCount() != ticks.count) {
        axis->setTickCount(ticks.count);
    }
}

QLabel* bigLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 2.5);
    font.setBold(true);
    label->setFont(font);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("000.000 V")));
    return label;
}

} // namespace

OutputMonitorWindow::OutputMonitorWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("OutputMonitor"));
    setWindowTitle(QStringLiteral("Output Monitor"));
    resize(900, 560);

    start_ = ui::namedButton(this, "cmdStart", QStringLiteral("&Start"));
    stop_ = ui::namedButton(this, "cmdStop", QStringLiteral("S&top"));
    interval_ = new QDoubleSpinBox(this);
    interval_->setObjectName(QStringLiteral("spnInterval"));
    interval_->setAccessibleName(QStringLiteral("Poll interval"));
    interval_->setRange(kShortestIntervalSeconds, kLongestIntervalSeconds);
    interval_->setDecimals(1);
    interval_->setSingleStep(0.1);
    interval_->setSuffix(QStringLiteral(" s"));
    interval_->setValue(OutputPoller::kDefaultIntervalMs / 1000.0);
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("cboSpan"));
    span_->setAccessibleName(QStringLiteral("Visible span"));
    for (const Span& span : kSpans) {
        span_->addItem(QString::fromLatin1(span.caption), span.seconds);
    }
    span_->setCurrentIndex(1);
    logButton_ = ui::namedButton(this, "cmdLog", QStringLiteral("&Log to File..."));
    stopLog_ = ui::namedButton(this, "cmdStopLog", QStringLiteral("Stop Lo&g"));
    saveImage_ = ui::namedButton(this, "cmdSaveImage", QStringLiteral("Save I&mage..."));
    saveData_ = ui::namedButton(this, "cmdSaveData", QStringLiteral("Save &Data..."));
    logFile_ = new QLabel(QStringLiteral("Not logging"), this);
    logFile_->setObjectName(QStringLiteral("lblLogFile"));
    logFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    latestVolts_ = bigLabel(this, "lblVoltage");
    latestAmps_ = bigLabel(this, "lblCurrent");
    voltsStats_ = new QLabel(this);
    voltsStats_->setObjectName(QStringLiteral("lblVoltageStats"));
    ampsStats_ = new QLabel(this);
    ampsStats_->setObjectName(QStringLiteral("lblCurrentStats"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    status_->setWordWrap(true);

    chart_ = new QChart();
    chart_->legend()->setAlignment(Qt::AlignBottom);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat(QStringLiteral("HH:mm:ss"));
    timeAxis_->setTitleText(QStringLiteral("Time"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    auto* voltsAxis = new QValueAxis(chart_);
    voltsAxis->setTitleText(QStringLiteral("Voltage (V)"));
    voltsAxis->setLabelFormat(QStringLiteral("%.3g"));
    chart_->addAxis(voltsAxis, Qt::AlignLeft);
    auto* ampsAxis = new QValueAxis(chart_);
    ampsAxis->setTitleText(QStringLiteral("Current (A)"));
    ampsAxis->setLabelFormat(QStringLiteral("%.3g"));
    chart_->addAxis(ampsAxis, Qt::AlignRight);
    voltsTrace_ = {&volts_, voltsAxis, QColor(0x1f, 0x5f, 0xbf), QStringLiteral("Voltage"), {}, {}};
    ampsTrace_ = {&amps_, ampsAxis, QColor(0xc8, 0x3c, 0x14), QStringLiteral("Current"), {}, {}};
    voltsAxis->setLabelsColor(voltsTrace_.colour);
    ampsAxis->setLabelsColor(ampsTrace_.colour);
    chartView_ = new QChartView(chart_, this);
    chartView_->setObjectName(QStringLiteral("chart"));
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (auto [button, name] :
         {std::pair{saveImage_, "actSaveImage"}, {saveData_, "actSaveData"}}) {
        auto* action = new QAction(button->text(), chartView_);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, button, &QPushButton::click);
        chartView_->addAction(action);
    }
    updateAxesAndStats(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);

    auto* controls = new QHBoxLayout;
    controls->addWidget(start_);
    controls->addWidget(stop_);
    auto* intervalLabel = new QLabel(QStringLiteral("&Interval:"), this);
    intervalLabel->setBuddy(interval_);
    controls->addWidget(intervalLabel);
    controls->addWidget(interval_);
    auto* spanLabel = new QLabel(QStringLiteral("S&pan:"), this);
    spanLabel->setBuddy(span_);
    controls->addWidget(spanLabel);
    controls->addWidget(span_);
    controls->addSpacing(16);
    controls->addWidget(logButton_);
    controls->addWidget(stopLog_);
    controls->addWidget(saveImage_);
    controls->addWidget(saveData_);
    controls->addWidget(logFile_, 1);

    auto* readings = new QGridLayout;
    readings->addWidget(latestVolts_, 0, 0);
    readings->addWidget(voltsStats_, 0, 1);
    readings->addWidget(latestAmps_, 1, 0);
    readings->addWidget(ampsStats_, 1, 1);
    readings->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(readings);
    layout->addWidget(chartView_, 1);
    layout->addWidget(status_);

    connect(start_, &QPushButton::clicked, this, &OutputMonitorWindow::cmdStart_Click);
    connect(stop_, &QPushButton::clicked, this, &OutputMonitorWindow::cmdStop_Click);
    connect(logButton_, &QPushButton::clicked, this, &OutputMonitorWindow::cmdLog_Click);
    connect(stopLog_, &QPushButton::clicked, this, &OutputMonitorWindow::stopLogging);
    connect(saveImage_, &QPushButton::clicked, this, &OutputMonitorWindow::cmdSaveImage_Click);
    connect(saveData_, &QPushButton::clicked, this, &OutputMonitorWindow::cmdSaveData_Click);
    connect(interval_, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        poller_.setIntervalMs(static_cast<int>(std::lround(seconds * 1000.0)));
    });
    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        const double now = lastSampleTime_ > 0
                               ? lastSampleTime_
                               : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        trimToSpan(now, true);
        updateAxesAndStats(now);
    });
    connect(&poller_, &OutputPoller::sampled, this, &OutputMonitorWindow::addSample);
    connect(&log_, &SampleLog::failed, this,
            [this](const QString& path, const QString& reason, std::size_t rowsLost) {
                if (log_.isOpen() && log_.path() == path) {
                    stopLogging();
                }
                showStatus(QStringLiteral("Logging stopped: %1 cannot be written: %2 (%3 rows "
                                          "not written)")
                               .arg(path, reason)
                               .arg(rowsLost));
            });
    connect(&log_, &SampleLog::finishingChanged, this, [this] { showLogFile(); });
    connect(&poller_, &OutputPoller::paused, this, &OutputMonitorWindow::showStatus);
    connect(&poller_, &OutputPoller::interrupted, this, &OutputMonitorWindow::showStatus);
    connect(&poller_, &OutputPoller::runningChanged, this, &OutputMonitorWindow::showRunning);
    showRunning(false);
    stopLog_->setEnabled(false);
}

OutputMonitorWindow::~OutputMonitorWindow() {
    poller_.stop(); // the log finishes its waiting rows by itself
}

double OutputMonitorWindow::spanSeconds() const { return span_->currentData().toDouble(); }

void OutputMonitorWindow::showRunning(bool running) {
    start_->setEnabled(!running && connected_);
    stop_->setEnabled(running);
    if (running) {
        showStatus(QStringLiteral("Running"));
    }
}

void OutputMonitorWindow::showStatus(const QString& text) { status_->setText(text); }

void OutputMonitorWindow::setConnected(bool connected) {
    connected_ = connected;
    if (!connected && poller_.isRunning()) {
        poller_.stop();
        showStatus(QStringLiteral("Stopped: the instrument was disconnected."));
    }
    if (!connected) {
        stopLogging();
    }
    showRunning(poller_.isRunning());
}

void OutputMonitorWindow::cmdStart_Click() {
    if (connected_) {
        poller_.start();
    }
}

void OutputMonitorWindow::cmdStop_Click() {
    poller_.stop();
    showStatus(QStringLiteral("Stopped"));
}

void OutputMonitorWindow::cmdLog_Click() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Log the Output to"), QStringLiteral("output-log.csv"),
        QStringLiteral("CSV (*.csv);;All files (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite); // an existing log is appended to
    if (!path.isEmpty()) {
        logTo(path);
    }
}

bool OutputMonitorWindow::logTo(const QString& path) {
    QString error;
    if (!log_.open(path, error)) {
        showStatus(QStringLiteral("The log %1 cannot be written: %2").arg(path, error));
        logFile_->setText(QStringLiteral("Not logging"));
        stopLog_->setEnabled(false);
        return false;
    }
    stopLog_->setEnabled(true);
    showLogFile();
    return true;
}

void OutputMonitorWindow::stopLogging() {
    log_.close(); // at once: rows still waiting for the disk are finished in the background
    stopLog_->setEnabled(false);
    showLogFile();
}

void OutputMonitorWindow::showLogFile(std::size_t behind) {
    QString text = log_.isOpen() ? QStringLiteral("Logging to %1").arg(log_.path())
                                 : QStringLiteral("Not logging");
    if (log_.isOpen() && behind > 0) {
        text += QStringLiteral(" (log behind by %1 rows)").arg(behind);
    }
    if (const std::size_t finishing = log_.finishingRows(); finishing > 0) {
        text += QStringLiteral(" (%1 rows of a stopped log still being written)").arg(finishing);
    }
    logFile_->setText(text);
}

void OutputMonitorWindow::closeEvent(QCloseEvent* event) {
    poller_.stop(); // nothing on the bus while nobody looks
    stopLogging();
    QWidget::closeEvent(event);
}

QLineSeries* OutputMonitorWindow::spareSeries(Trace& trace) {
    if (!trace.spare.empty()) {
        QLineSeries* reused = trace.spare.back();
        trace.spare.pop_back();
        return reused;
    }
    auto* series = new QLineSeries(chart_);
    series->setName(trace.name);
    series->setColor(trace.colour);
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(trace.axis);
    // One legend entry a quantity, however many runs its gaps make.
    for (QLegendMarker* marker : chart_->legend()->markers(series)) {
        marker->setVisible(!trace.named);
    }
    trace.named = true;
    return series;
}

void OutputMonitorWindow::redraw(Trace& trace) {
    std::vector<double> breakTimes;
    const std::vector<std::vector<SampleHistory::Point>> runs =
        trace.history->runsSince(drawnSince_, kMostDrawnPoints, &breakTimes);
    // The series drawn now are reused oldest first, so that a series keeps its place.
    std::deque<Run> old;
    old.swap(trace.runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(runs[i].size()));
        for (const SampleHistory::Point& point : runs[i]) {
            points.append(QPointF(point.time * 1000.0, point.value));
        }
        QLineSeries* series = nullptr;
        if (!old.empty()) {
            series = old.front().series;
            old.pop_front();
        } else {
            series = spareSeries(trace);
        }
        series->replace(points);
        const bool broken = i < breakTimes.size();
        trace.runs.push_back({series, broken, broken ? breakTimes[i] : 0.0});
    }
    for (const Run& unused : old) {
        unused.series->clear();
        trace.spare.push_back(unused.series);
    }
}

void OutputMonitorWindow::joinOldestRuns(Trace& trace) {
    Run& oldest = trace.runs[0];
    const Run next = trace.runs[1];
    QList<QPointF> points = oldest.series->points();
    points.append(next.series->points());
    oldest.series->replace(points);
    oldest.broken = next.broken;
    oldest.breakTime = next.breakTime;
    next.series->clear();
    trace.spare.push_back(next.series);
    trace.runs.erase(trace.runs.begin() + 1);
}

void OutputMonitorWindow::append(Trace& trace, double time, std::optional<double> value,
                                 bool merged) {
    if (merged) {
        redraw(trace);
        return;
    }
    if (!value) {
        if (!trace.lastWasGap()) {
            trace.runs.back().broken = true; // the line breaks here
            trace.runs.back().breakTime = time;
        }
        return;
    }
    if (trace.lastWasGap()) {
        // A new run costs the same however many there are: only the two oldest are touched.
        if (trace.runs.size() >= SampleHistory::kMostRuns) {
            joinOldestRuns(trace);
        }
        trace.runs.push_back({spareSeries(trace), false, 0.0});
    }
    trace.runs.back().series->append(time * 1000.0, *value);
}

void OutputMonitorWindow::addSample(const OutputPoller::Sample& sample) {
    // Placed by the monotonic clock from Start: a step of the wall clock moves nothing.
    const double time =
        static_cast<double>(sample.started.toMSecsSinceEpoch()) / 1000.0 + sample.elapsedSeconds;
    lastSampleTime_ = time;
    const double started = static_cast<double>(sample.started.toMSecsSinceEpoch()) / 1000.0;
    if (startTimes_.empty() || startTimes_.back() != started) {
        startTimes_.push_back(started);
    }
    append(voltsTrace_, time, sample.volts, volts_.add(time, sample.volts));
    append(ampsTrace_, time, sample.amps, amps_.add(time, sample.amps));
    trimToSpan(time, false);
    latestVolts_->setText(sample.volts ? shown(*sample.volts, "V") : QStringLiteral("-"));
    latestAmps_->setText(sample.amps ? shown(*sample.amps, "A") : QStringLiteral("-"));
    updateAxesAndStats(time);
    if (log_.isOpen()) {
        showLogFile(log_.write(sample.time, sample.elapsedSeconds, sample.volts, sample.amps));
    }
}

void OutputMonitorWindow::trimToSpan(double now, bool always) {
    constexpr double kSlack = 1.1; // draw anew once a tenth of the span lies before it
    if (always || now - drawnSince_ > spanSeconds() * kSlack ||
        ++appendedSinceRedraw_ > kMostDrawnPoints / 2) {
        drawnSince_ = now - spanSeconds();
        appendedSinceRedraw_ = 0;
        redraw(voltsTrace_);
        redraw(ampsTrace_);
    }
}

void OutputMonitorWindow::updateAxesAndStats(double now) {
    const double span = spanSeconds();
    const double from = now - span;
    // Each move of the time axis redraws every line: moves of less than a pixel wait until
    // they add up to one.
    const double secondsPerPixel = span / std::max(1.0, chart_->plotArea().width());
    if (span != axisSpan_ || std::abs(now - axisUntil_) >= secondsPerPixel) {
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(from * 1000.0)),
                            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
        axisSpan_ = span;
        axisUntil_ = now;
    }
    for (Trace* trace : {&voltsTrace_, &ampsTrace_}) {
        const std::optional<SampleHistory::Stats> stats = trace->history->statsSince(from);
        const char* unit = trace == &voltsTrace_ ? "V" : "A";
        QLabel* label = trace == &voltsTrace_ ? voltsStats_ : ampsStats_;
        if (!stats) {
            label->setText(QStringLiteral("%1 over the span: no readings").arg(trace->name));
            showTicks(trace->axis, {0, 1, 6});
            continue;
        }
        label->setText(QStringLiteral("%1 over the span: min %2, max %3, mean %4")
                           .arg(trace->name, shown(stats->min, unit), shown(stats->max, unit),
                                shown(stats->mean, unit)));
        const double margin = std::max((stats->max - stats->min) * 0.1, 0.05);
        showTicks(trace->axis, roundTicks(std::min(0.0, stats->min - margin), stats->max + margin));
    }
}

chart_export::Line OutputMonitorWindow::drawnLine(bool volts) const {
    const Trace& trace = volts ? voltsTrace_ : ampsTrace_;
    chart_export::Line line;
    for (const Run& run : trace.runs) {
        for (const QPointF& point : run.series->points()) {
            line.points.push_back({point.x() / 1000.0, point.y()});
        }
        if (run.broken) {
            line.breakTimes.push_back(run.breakTime);
        }
    }
    return line;
}

QString OutputMonitorWindow::spanText() const {
    const QDateTime from = timeAxis_->min();
    const QDateTime to = timeAxis_->max();
    return QStringLiteral("%1 to %2 (%3)")
        .arg(from.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss")
                                                  : QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             span_->currentText());
}

QString OutputMonitorWindow::checkedPath(const QString& path, const char* defaultSuffix) {
    QString checked = path;
    if (QFileInfo(checked).suffix().isEmpty()) {
        checked += QLatin1Char('.') + QLatin1String(defaultSuffix);
    }
    if (QFileInfo::exists(checked) && !savePrompt_->mayReplace(this, checked)) {
        showStatus(QStringLiteral("Not saved: %1 was kept.").arg(checked));
        return {};
    }
    return checked;
}

void OutputMonitorWindow::cmdSaveImage_Click() {
    const QString path = savePrompt_->pathFor(
        this, QStringLiteral("Save the Chart as an Image"), QStringLiteral("output-chart.png"),
        QStringLiteral("PNG image (*.png);;SVG image (*.svg)"));
    if (!path.isEmpty()) {
        saveImage(path);
    }
}

void OutputMonitorWindow::cmdSaveData_Click() {
    const QString path = savePrompt_->pathFor(this, QStringLiteral("Save the Chart's Readings"),
                                              QStringLiteral("output-chart.csv"),
                                              QStringLiteral("CSV (*.csv);;All files (*)"));
    if (!path.isEmpty()) {
        saveData(path);
    }
}

bool OutputMonitorWindow::saveImage(const QString& path) {
    const QString checked = checkedPath(path, "png");
    if (checked.isEmpty()) {
        return false;
    }
    // The picture names the instrument and its span; the chart on screen stays as it was.
    const QString title = windowTitle();
    chart_->setTitle(title + QStringLiteral("<br>") + spanText());
    chart_->layout()->activate();
    QByteArray bytes;
    QString reason;
    if (QFileInfo(checked).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        bytes = chart_export::svg(chartView_, title);
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!chart_export::image(chartView_).save(&buffer, "PNG")) {
            reason = QStringLiteral("the picture could not be made");
        }
    }
    chart_->setTitle(QString());
    chart_->layout()->activate();
    if (!reason.isEmpty() || !chart_export::writeFile(checked, bytes, reason)) {
        showStatus(QStringLiteral("The image %1 cannot be written: %2").arg(checked, reason));
        return false;
    }
    showStatus(QStringLiteral("Chart saved to %1").arg(checked));
    return true;
}

bool OutputMonitorWindow::saveData(const QString& path) {
    const QString checked = checkedPath(path, "csv");
    if (checked.isEmpty()) {
        return false;
    }
    const auto elapsedAt = [this](double time) {
        // Since the Start its sample belongs to: the latest one at or before it.
        const auto after = std::upper_bound(startTimes_.begin(), startTimes_.end(), time);
        return after == startTimes_.begin() ? 0.0 : time - *std::prev(after);
    };
    QString reason;
    if (!chart_export::writeFile(
            checked, chart_export::csv(drawnLine(true), drawnLine(false), elapsedAt), reason)) {
        showStatus(QStringLiteral("The data %1 cannot be written: %2").arg(checked, reason));
        return false;
    }
    showStatus(QStringLiteral("Chart readings saved to %1").arg(checked));
    return true;
}
