#pragma once

#include "ui/monitor/OutputPoller.h"
#include "ui/monitor/SampleHistory.h"
#include "ui/monitor/SampleLog.h"

#include <QWidget>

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
// while started, and stops when closed or when the instrument is disconnected.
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

public slots:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdLog_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Trace {
        SampleHistory* history;
        QValueAxis* axis;
        QColor colour;
        QString name;
        std::vector<QLineSeries*> runs; // kept for reuse: series are never deleted
        std::size_t used = 0;           // how many of them hold a run now
        bool lastWasGap = true;
    };

    void showRunning(bool running);
    void showStatus(const QString& text);
    // The log's file, how far it is behind, and rows of a stopped log still being written.
    void showLogFile(std::size_t behind = 0);
    void append(Trace& trace, double time, std::optional<double> value, bool redraw);
    void redraw(Trace& trace);
    QLineSeries* nextRun(Trace& trace); // an unused series, cleared, or a new one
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
    QLabel* logFile_;
    QLabel* latestVolts_;
    QLabel* latestAmps_;
    QLabel* voltsStats_;
    QLabel* ampsStats_;
    QLabel* status_;
};
