#pragma once

#include "ui/monitor/ChartExport.h"
#include "ui/monitor/OutputPoller.h"
#include "ui/monitor/SampleHistory.h"
#include "ui/monitor/SampleLog.h"
#include "ui/monitor/SavePrompt.h"

#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

// The Output Monitor: the measured voltage and current against time, the latest values, the
// minimum, maximum and mean over the visible span, and a CSV log. Modeless; it polls only
// while started, and stops when closed or when the instrument is disconnected. The chart is
// saved as a picture (PNG or SVG) or as a table of its readings (CSV) from its context menu
// or the Save buttons, while sampling and logging go on.
class OutputMonitorWindow final : public QWidget {
    Q_OBJECT

public:
    explicit OutputMonitorWindow(QWidget* parent = nullptr);
    ~OutputMonitorWindow() override;

    OutputPoller& poller() { return poller_; }
    const SampleHistory& voltage() const { return volts_; }
    const SampleHistory& current() const { return amps_; }

    // Starts logging to `path` (appending); false with the reason shown in the window.
    bool logTo(const QString& path);
    void stopLogging();
    SampleLog& log() { return log_; }
    // The instrument was connected or disconnected in the main window.
    void setConnected(bool connected);
    // Which instrument it reads (the panel's unless told).
    void setSession(std::shared_ptr<session::Session> session) {
        poller_.setSession(std::move(session));
    }
    // Shows one sample: chart, latest values, span statistics, log.
    void addSample(const OutputPoller::Sample& sample);

    // Who chooses where the chart is saved and says whether a file may be replaced.
    void setSavePrompt(std::unique_ptr<SavePrompt> prompt) { savePrompt_ = std::move(prompt); }
    // The chart as shown, as PNG (or SVG for a path ending in .svg), and its readings as CSV.
    // A file already there is replaced only if the prompt allows it; false, with the reason
    // shown in the window, when nothing was saved.
    bool saveImage(const QString& path);
    bool saveData(const QString& path);
    // One quantity's line as the chart holds it now.
    chart_export::Line drawnLine(bool volts) const;

public slots:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdLog_Click();
    void cmdSaveImage_Click();
    void cmdSaveData_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A stretch of line between two gaps.
    struct Run {
        QLineSeries* series;
        bool broken = false; // a gap ends it, at breakTime
        double breakTime = 0;
    };
    struct Trace {
        SampleHistory* history;
        QValueAxis* axis;
        QColor colour;
        QString name;
        std::deque<Run> runs;            // in time order; only the newest may grow
        std::vector<QLineSeries*> spare; // emptied, kept for reuse: series are never deleted
        bool named = false;              // its legend entry is shown
        bool lastWasGap() const { return runs.empty() || runs.back().broken; }
    };

    void showRunning(bool running);
    void showStatus(const QString& text);
    // The log's file, how far it is behind, and rows of a stopped log still being written.
    void showLogFile(std::size_t behind = 0);
    void append(Trace& trace, double time, std::optional<double> value, bool redraw);
    void redraw(Trace& trace);
    QLineSeries* spareSeries(Trace& trace); // an emptied series, or a new one
    // Makes room for one more run: the two oldest become one, drawn across the gap between
    // them, as the history itself thins older stretches.
    void joinOldestRuns(Trace& trace);
    // The path to save to, with the suffix of the kind saved; empty when there is none or the
    // operator keeps the file that is there.
    QString checkedPath(const QString& path, const char* defaultSuffix);
    QString spanText() const;
    void updateAxesAndStats(double now);
    // Draws anew when the chart holds too much from before the span (or the span changed):
    // the chart carries only what can be seen, whatever the history keeps.
    void trimToSpan(double now, bool always);
    double spanSeconds() const;

    OutputPoller poller_;
    SampleHistory volts_;
    SampleHistory amps_;
    SampleLog log_;
    bool connected_ = false;
    double drawnSince_ = 0;     // the oldest time the chart's lines hold
    double lastSampleTime_ = 0; // seconds since the epoch
    std::size_t appendedSinceRedraw_ = 0;
    double axisSpan_ = 0; // the span and the end the time axis shows
    double axisUntil_ = 0;
    std::vector<double> startTimes_; // when monitoring started, for each Start, oldest first
    std::unique_ptr<SavePrompt> savePrompt_ = std::make_unique<DialogSavePrompt>();

    QChart* chart_;
    QChartView* chartView_;
    QDateTimeAxis* timeAxis_;
    Trace voltsTrace_;
    Trace ampsTrace_;
    QPushButton* start_;
    QPushButton* stop_;
    QDoubleSpinBox* interval_;
    QComboBox* span_;
    QPushButton* logButton_;
    QPushButton* stopLog_;
    QPushButton* saveImage_;
    QPushButton* saveData_;
    QLabel* logFile_;
    QLabel* latestVolts_;
    QLabel* latestAmps_;
    QLabel* voltsStats_;
    QLabel* ampsStats_;
    QLabel* status_;
};
