#include "ui/monitor/SampleLog.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Locale-independent: QString::number always writes a point.
QString number(std::optional<double> value, int significant) {
    return value ? QString::number(*value, 'g', significant) : QString();
}

bool reachDisk(QFile& file) {
    if (!file.flush()) {
        return false;
    }
#ifdef _WIN32
    return _commit(file.handle()) == 0;
#else
    return fdatasync(file.handle()) == 0;
#endif
}

QByteArray withoutLineEnd(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return line;
}

// What has to come before the first new row of an existing file: nothing, or a line end
// after a last row cut short. False when the file is no log of this kind.
bool checkExisting(const QString& path, QByteArray& before, QString& error) {
    QFile existing(path);
    if (!existing.exists() || existing.size() == 0) {
        before = QByteArray(SampleLog::kHeader) + '\n';
        return true;
    }
    if (!existing.open(QIODevice::ReadOnly)) {
        error = existing.errorString();
        return false;
    }
    if (withoutLineEnd(existing.readLine(4096)) != SampleLog::kHeader) {
        error = QStringLiteral("it is not an output log: its first line is not \"%1\" (choose a "
                               "new file, an empty one, or an earlier output log)")
                    .arg(QLatin1String(SampleLog::kHeader));
        return false;
    }
    char last = '\n';
    existing.seek(existing.size() - 1);
    existing.getChar(&last);
    before = last == '\n' ? QByteArray() : QByteArray("\n");
    return true;
}

} // namespace

SampleLog::~SampleLog() { close(); }

bool SampleLog::open(const QString& path, QString& error) {
    close();
    QByteArray before;
    if (!checkExisting(path, before, error)) {
        return false;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = file_.errorString();
        return false;
    }
    if (!before.isEmpty() && (file_.write(before) != before.size() || !reachDisk(file_))) {
        error = file_.errorString();
        file_.close();
        return false;
    }
    path_ = path;
    closing_ = broken_ = writing_ = false;
    writer_ = std::thread([this] { writeRows(); });
    return true;
}

void SampleLog::close() {
    if (!writer_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    file_.close();
}

std::size_t SampleLog::write(const QDateTime& time, double elapsedSeconds,
                             std::optional<double> volts, std::optional<double> amps) {
    const QByteArray line = (row(time, elapsedSeconds, volts, amps) + QLatin1Char('\n')).toUtf8();
    std::size_t behind = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        behind = waiting_.size() + (writing_ ? 1 : 0);
        waiting_.push_back(line);
    }
    changed_.notify_all();
    return behind;
}

bool SampleLog::waitUntilWritten(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return broken_ || (waiting_.empty() && !writing_); });
}

void SampleLog::writeRows() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty() || broken_) {
            if (closing_) {
                return;
            }
            waiting_.clear();
            continue;
        }
        const QByteArray line = waiting_.front();
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = file_.write(line) == line.size() && reachDisk(file_);
        const QString reason = written ? QString() : file_.errorString();
        lock.lock();
        writing_ = false;
        if (!written) {
            broken_ = true;
            waiting_.clear();
            emit failed(path_, reason);
        }
        changed_.notify_all();
    }
}

QString SampleLog::row(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                       std::optional<double> amps) {
    const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    QString stamp = withOffset.toString(Qt::ISODateWithMs);
    if (stamp.endsWith(QLatin1Char('Z'))) {
        stamp.chop(1);
        stamp += QStringLiteral("+00:00"); // the offset written out, as for every other zone
    }
    return stamp + QLatin1Char(',') + QString::number(elapsedSeconds, 'f', 3) + QLatin1Char(',') +
           number(volts, 12) + QLatin1Char(',') + number(amps, 12);
}
