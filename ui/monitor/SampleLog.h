#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFile;

// The monitor's log: one CSV row per sample, ISO 8601 local time with milliseconds and
// offset, seconds since the start, volts and amperes, with a point as the decimal separator
// in every locale. An unusable reading is an empty field. Rows are written and synced on a
// thread of their own, one after the other, so a slow disk never stalls the windows: each row
// is on the disk before the next one is written, and a crash or a power cut keeps every row
// synced. Rows waiting for a slow disk are kept, never dropped: a closed log finishes them in
// the background, and the program waits for them before it ends (finishAll).
class SampleLog final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kHeader = "time,elapsed_s,voltage_V,current_A";
    // Writes what the file holds through to the disk; false with the reason when it cannot.
    using Sync = std::function<bool(QFile& file, QString& reason)>;

    SampleLog();
    ~SampleLog() override;
    SampleLog(const SampleLog&) = delete;
    SampleLog& operator=(const SampleLog&) = delete;

    // Appends to `path`: a new or empty file gets the header, an existing one must start with
    // exactly the header (else false, with the reason); a last row cut short gets its line
    // end first.
    bool open(const QString& path, QString& error);
    // Returns at once; the rows still waiting are written in the background.
    void close();
    bool isOpen() const { return static_cast<bool>(writer_); }
    QString path() const { return path_; }

    // Queues one row; the rows still waiting before it are returned (0: the disk keeps up).
    std::size_t write(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                      std::optional<double> amps);
    // Waits until every row of this log, closed ones included, is on the disk (or given up
    // on) or `milliseconds` have passed.
    bool waitUntilWritten(int milliseconds);
    // Rows of this log's closed files still being written.
    std::size_t finishingRows() const;

    // How rows of files opened from now on reach the disk (empty: flush and fdatasync); tests
    // make the disk slow or failing.
    void setSync(Sync sync);

    // At program end: waits up to `milliseconds` for every log's rows (0: not at all); what
    // could not be written in time, one line for each file ("12 rows of the output log PATH
    // were not written: WHY").
    static std::vector<QString> finishAll(int milliseconds, const QString& why);

    static QString row(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                       std::optional<double> amps);

    class Writer;

signals:
    // A row could not be written; nothing more is written to that file, and `rowsLost` rows
    // (that one included) never reach it (from the writer thread, queued).
    void failed(const QString& path, const QString& reason, std::size_t rowsLost);
    // The number of rows of closed files still being written changed (queued).
    void finishingChanged(std::size_t rows);

private:
    friend class Writer;
    void forget(const Writer* writer);

    QString path_;
    Sync sync_;
    std::shared_ptr<Writer> writer_;
    std::vector<std::shared_ptr<Writer>> closing_;
};
