/*
 * Writes monitor samples as CSV rows to a log file. Each row is handed to a Writer, which owns the
 * file on a detached thread of its own and writes and syncs one row at a time. SampleLog keeps the
 * current writer and the closed ones that still have rows left. It learns of their progress and
 * failures through tell(), which posts back to the SampleLog's thread while it exists. A
 * process-wide registry holds every running writer, so finishAll() can wait for them at the
 * program's end. Opening an existing file checks its header and adds a line end after a last row
 * cut short.
 */
#include "ui/monitor/SampleLog.h"

#include "threads/Handover.h"

#include <QFile>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Locale-independent: QString::number always writes a point.
QString number(std::optional<double> value, int significant) {
    // A missing value becomes an empty field between the commas.
    return value ? QString::number(*value, 'g', significant) : QString();
}

bool reachDisk(QFile& file, QString& reason) {
    // flush() only hands the data to the operating system; _commit or fdatasync then asks it to
    // write the file's data to the device.
    if (!file.flush()) {
        reason = file.errorString();
        return false;
    }
#ifdef _WIN32
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = fdatasync(file.handle()) == 0;
#endif
    if (!synced) {
        // The reason comes from errno as left by the failed sync call.
        reason = qt_error_string(errno);
    }
    return synced;
}

QByteArray withoutLineEnd(QByteArray line) {
    // Strips both LF and CRLF endings, so a header written with either one matches.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// What has to come before the first new row of an existing file: nothing, or a line end
// after a last row cut short. False when the file is no log of this kind.
bool checkExisting(const QString& path, QByteArray& before, QString& error) {
    QFile existing(path);
    // A missing or empty file is started with the header line; any other file keeps its content
    // and is appended to.
    if (!existing.exists() || existing.size() == 0) {
        before = QByteArray(SampleLog::kHeader) + '\n';
        return true;
    }
    if (!existing.open(QIODevice::ReadOnly)) {
        error = existing.errorString();
        return false;
    }
    // Only the first line, read up to 4096 bytes, is compared with the header.
    if (withoutLineEnd(existing.readLine(4096)) != SampleLog::kHeader) {
        error = QStringLiteral("it is not an output log: its first line is not \"%1\" (choose a "
                               "new file, an empty one, or an earlier output log)")
                    .arg(QLatin1String(SampleLog::kHeader));
        return false;
    }
    // A file whose last byte is not a line end gets one before the first new row, so the rows do
    // not run together.
    char last = '\n';
    existing.seek(existing.size() - 1);
    existing.getChar(&last);
    before = last == '\n' ? QByteArray() : QByteArray("\n");
    return true;
}

} // namespace

// One file's rows on their way to the disk, on a thread of its own that holds the writer
// until its last row is written (so a closed log finishes without anyone waiting for it).
class SampleLog::Writer {
public:
    Writer(QString path, Sync sync, SampleLog* listener)
        : path_(std::move(path)), sync_(std::move(sync)), listener_(listener) {}

    bool open(const QByteArray& before, QString& error);
    static void start(const std::shared_ptr<Writer>& writer);
    std::size_t queue(QByteArray line);
    void close();
    // The listener is going: nothing more is told to it.
    void stopTelling();
    std::size_t left() const;
    bool finished() const;
    bool waitUntilWritten(std::chrono::steady_clock::time_point deadline);
    const QString& path() const { return path_; }

private:
    void writeRows();
    void tell(std::size_t left, std::optional<QString> failure);

    const QString path_;
    const Sync sync_;
    QFile file_; // the writer thread's once it runs
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> waiting_;
    SampleLog* listener_; // guarded by mutex_: told in its own thread while it exists
    // writing_ marks a row taken off the queue but not yet on the disk; queue() and left() count
    // it as one row still to write.
    bool writing_ = false;
    // closing_: no more rows are expected, so the thread ends once the queue is empty.
    bool closing_ = false;
    // finished_: the thread has stopped, after its last row or after a failure, and left() then
    // reports 0.
    bool finished_ = false;
};

namespace {

// Every writer whose thread still runs: the program's end waits for them. Never destroyed, so
// a writer stuck on a hung disk past the program's end touches nothing gone.
struct Running {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<SampleLog::Writer>> writers;
};

Running& running() {
    // A function-local static pointer: created once on first use, thread-safely, and not destroyed
    // at exit.
    static auto* all = new Running();
    return *all;
}

} // namespace

// Runs on the calling thread before the writer thread starts, so a failure to open the file or to
// write and sync `before` is returned straight to SampleLog::open().
bool SampleLog::Writer::open(const QByteArray& before, QString& error) {
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = file_.errorString();
        return false;
    }
    QString reason;
    // The sync runs only after a complete write; the error prefers the sync's reason and otherwise
    // uses the file's.
    if (!before.isEmpty() && (file_.write(before) != before.size() || !sync_(file_, reason))) {
        error = reason.isEmpty() ? file_.errorString() : reason;
        file_.close();
        return false;
    }
    return true;
}

// Registered before the thread starts, so finishAll() cannot miss it; the thread holds its own
// shared_ptr, and removes it and wakes finishAll() once writeRows() returns.
void SampleLog::Writer::start(const std::shared_ptr<Writer>& writer) {
    {
        const std::lock_guard<std::mutex> lock(running().mutex);
        running().writers.push_back(writer);
    }
    std::thread([writer] {
        writer->writeRows();
        const std::lock_guard<std::mutex> lock(running().mutex);
        auto& writers = running().writers;
        writers.erase(std::remove(writers.begin(), writers.end(), writer), writers.end());
        running().changed.notify_all();
    }).detach();
}

// Returns how many rows are ahead of this one, including one being written, so the caller can show
// how far the log is behind.
std::size_t SampleLog::Writer::queue(QByteArray line) {
    std::size_t behind = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        behind = waiting_.size() + (writing_ ? 1 : 0);
        waiting_.push_back(std::move(line));
    }
    changed_.notify_all();
    return behind;
}

void SampleLog::Writer::close() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
}

void SampleLog::Writer::stopTelling() {
    const std::lock_guard<std::mutex> lock(mutex_);
    listener_ = nullptr;
}

std::size_t SampleLog::Writer::left() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_ ? 0 : waiting_.size() + (writing_ ? 1 : 0);
}

bool SampleLog::Writer::finished() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool SampleLog::Writer::waitUntilWritten(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True once the queue is drained with no row in hand, or the writer has finished, including
    // after a failure; false when the deadline passes first.
    return changed_.wait_until(lock, deadline,
                               [this] { return finished_ || (waiting_.empty() && !writing_); });
}

void SampleLog::Writer::tell(std::size_t left, std::optional<QString> failure) {
    // Called with mutex_ held: the listener cannot go meanwhile, and what is posted to it is
    // dropped if it goes before it is delivered.
    if (listener_ == nullptr) {
        // With no listener left, only a failure is reported, on standard error with the number of
        // rows lost.
        if (failure) {
            std::fprintf(stderr,
                         "orvandel: the output log %s cannot be written: %s; %zu rows were not "
                         "written\n",
                         qPrintable(path_), qPrintable(*failure), left);
        }
        return;
    }
    // Values are copied because the posted call runs later on the listener's thread; `self` is
    // only compared as a pointer in forget(), never dereferenced.
    SampleLog* listener = listener_;
    const Writer* self = this;
    const QString path = path_;
    const bool closing = closing_;
    threads::post(listener, [listener, self, path, failure, left, closing] {
        if (failure) {
            emit listener->failed(path, *failure, left);
        }
        // Progress is reported only for a closing writer; once it has nothing left or has failed,
        // the SampleLog drops it from closing_.
        if (closing) {
            if (left == 0 || failure) {
                listener->forget(self);
            }
            emit listener->finishingChanged(listener->finishingRows());
        }
    });
}

void SampleLog::Writer::writeRows() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Wakes for a new row or for close(); rows queued before close() are still written.
        changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            break; // closing, and every row written
        }
        const QByteArray line = waiting_.front();
        waiting_.pop_front();
        writing_ = true;
        // The disk is written with the mutex released, so queue() and left() do not wait on it;
        // writing_ accounts for the row in hand meanwhile.
        lock.unlock();
        QString reason;
        const bool written = file_.write(line) == line.size() && sync_(file_, reason);
        if (!written && reason.isEmpty()) {
            reason = file_.errorString();
        }
        lock.lock();
        writing_ = false;
        if (!written) {
            // On a failure the row in hand and every queued row are counted lost and dropped, and
            // the thread stops.
            const std::size_t lost = waiting_.size() + 1;
            waiting_.clear();
            tell(lost, reason);
            finished_ = true;
            changed_.notify_all();
            lock.unlock();
            file_.close();
            return;
        }
        // A closing writer reports its remaining count after each row, so the count of finishing
        // rows shown goes down as they reach the disk.
        if (closing_) {
            tell(waiting_.size(), std::nullopt);
        }
        changed_.notify_all();
    }
    finished_ = true;
    tell(0, std::nullopt);
    changed_.notify_all();
    lock.unlock();
    file_.close();
}

SampleLog::SampleLog() : sync_(reachDisk) {}

// An empty Sync restores reachDisk, so sync_ is callable whatever is passed.
void SampleLog::setSync(Sync sync) { sync_ = sync ? std::move(sync) : Sync(reachDisk); }

// Does not wait: the current writer is closed and joins the closing ones, each of which keeps its
// file and thread until its rows are written.
SampleLog::~SampleLog() {
    if (writer_) {
        writer_->close();
        closing_.push_back(writer_);
        writer_.reset();
    }
    for (const auto& writer : closing_) {
        writer->stopTelling(); // they finish on their own; a failure goes to standard error
    }
}

bool SampleLog::open(const QString& path, QString& error) {
    // Any earlier log is closed first, so a failed open leaves no log open.
    close();
    QByteArray before;
    if (!checkExisting(path, before, error)) {
        return false;
    }
    auto writer = std::make_shared<Writer>(path, sync_, this);
    if (!writer->open(before, error)) {
        return false;
    }
    // The new writer becomes current only after the file opened and its leading bytes reached the
    // disk.
    path_ = path;
    writer_ = writer;
    Writer::start(writer);
    return true;
}

void SampleLog::close() {
    if (!writer_) {
        return;
    }
    writer_->close();
    // A writer that has already finished, e.g. after a failure, is not kept; one still writing
    // stays in closing_ until tell() reports it done.
    if (!writer_->finished()) {
        closing_.push_back(writer_);
    }
    writer_.reset();
    emit finishingChanged(finishingRows());
}

void SampleLog::forget(const Writer* writer) {
    closing_.erase(
        std::remove_if(closing_.begin(), closing_.end(),
                       [writer](const auto& closing) { return closing.get() == writer; }),
        closing_.end());
}

std::size_t SampleLog::finishingRows() const {
    std::size_t rows = 0;
    for (const auto& writer : closing_) {
        rows += writer->left();
    }
    return rows;
}

std::size_t SampleLog::write(const QDateTime& time, double elapsedSeconds,
                             std::optional<double> volts, std::optional<double> amps) {
    // Without an open log nothing is queued, and 0 rows are behind.
    if (!writer_) {
        return 0;
    }
    return writer_->queue((row(time, elapsedSeconds, volts, amps) + QLatin1Char('\n')).toUtf8());
}

bool SampleLog::waitUntilWritten(int milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // All writers share one deadline, so the whole wait lasts about `milliseconds` at most; all_of
    // stops at the first writer that times out.
    std::vector<std::shared_ptr<Writer>> all = closing_;
    if (writer_) {
        all.push_back(writer_);
    }
    return std::all_of(all.begin(), all.end(), [deadline](const auto& writer) {
        return writer->waitUntilWritten(deadline);
    });
}

std::vector<QString> SampleLog::finishAll(int milliseconds, const QString& why) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Waits on the process-wide registry rather than this object, so writers of logs already
    // destroyed count too; each writer still holding rows after the deadline yields one message
    // with `why`.
    Running& all = running();
    std::unique_lock<std::mutex> lock(all.mutex);
    all.changed.wait_until(lock, deadline, [&all] { return all.writers.empty(); });
    std::vector<QString> unfinished;
    for (const auto& writer : all.writers) {
        if (const std::size_t left = writer->left(); left > 0) {
            unfinished.push_back(QStringLiteral("%1 rows of the output log %2 were not written: %3")
                                     .arg(left)
                                     .arg(writer->path(), why));
        }
    }
    return unfinished;
}

QString SampleLog::row(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                       std::optional<double> amps) {
    // Converts to a fixed offset equal to the time's own, so the ISO text carries a numeric
    // offset, e.g. ending in +01:00; UTC comes out as Z and is rewritten below.
    const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    QString stamp = withOffset.toString(Qt::ISODateWithMs);
    if (stamp.endsWith(QLatin1Char('Z'))) {
        stamp.chop(1);
        stamp += QStringLiteral("+00:00"); // the offset written out, as for every other zone
    }
    // Elapsed seconds keep three decimals, e.g. 1.5 is written 1.500, while volts and amps keep 12
    // significant digits.
    return stamp + QLatin1Char(',') + QString::number(elapsedSeconds, 'f', 3) + QLatin1Char(',') +
           number(volts, 12) + QLatin1Char(',') + number(amps, 12);
}
