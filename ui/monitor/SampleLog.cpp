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

} // namespace

bool SampleLog::open(const QString& path, QString& error) {
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        error = file_.errorString();
        return false;
    }
    if (file_.size() == 0) {
        file_.write(kHeader);
        file_.write("\n");
        if (!reachDisk(file_)) {
            error = file_.errorString();
            file_.close();
            return false;
        }
    }
    return true;
}

void SampleLog::close() {
    if (file_.isOpen()) {
        reachDisk(file_);
        file_.close();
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

bool SampleLog::write(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                      std::optional<double> amps, QString& error) {
    const QByteArray line = (row(time, elapsedSeconds, volts, amps) + QLatin1Char('\n')).toUtf8();
    if (file_.write(line) != line.size() || !reachDisk(file_)) {
        error = file_.errorString();
        return false;
    }
    return true;
}
