#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

// The monitor's log: one CSV row per sample, ISO 8601 local time with milliseconds and
// offset, seconds since the start, volts and amperes, with a point as the decimal separator
// in every locale. An unusable reading is an empty field. Rows are written and synced on a
// thread of their own, one after the other, so a slow disk never stalls the windows: each row
// is on the disk before the next one is written, and a crash or a power cut keeps every row
// synced. Rows waiting for a slow disk are kept, never dropped.
class SampleLog final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kHeader = "time,elapsed_s,voltage_V,current_A";

    SampleLog() = default;
    ~SampleLog() override;
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    // Appends to `path`: a new or empty file gets the header, an existing one must start with
    // exactly the header (else false, with the reason); a last row cut short gets its line
    // end first.
    bool open(const QString& path, QString& error);
    // Writes what is still waiting, then closes.
    void close();
    bool isOpen() const { return writer_.joinable(); }
    QString path() const { return path_; }

    // Queues one row; the rows still waiting before it are returned (0: the disk keeps up).
    std::size_t write(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                      std::optional<double> amps);
    // Waits until every queued row is on the disk or `milliseconds` have passed.
    bool waitUntilWritten(int milliseconds);

    static QString row(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                       std::optional<double> amps);

signals:
    // A row could not be written; nothing more is written (from the writer thread, queued).
    void failed(const QString& path, const QString& reason);

private:
    void writeRows();

    QString path_;
    QFile file_; // used only by the writer thread while it runs
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> waiting_;
    bool writing_ = false; // a row taken off the queue is being written
    bool closing_ = false;
    bool broken_ = false;
};
