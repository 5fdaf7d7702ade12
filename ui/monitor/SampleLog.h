#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

// The monitor's log: one CSV row per sample, ISO 8601 local time with milliseconds and
// offset, seconds since the start, volts and amperes, with a point as the decimal separator
// in every locale. An unusable reading is an empty field. Each row reaches the disk before
// the next sample, so a crash or a power cut keeps every row written.
class SampleLog {
public:
    static constexpr const char* kHeader = "time,elapsed_s,voltage_V,current_A";

    // Appends to `path`, with the header when the file is new or empty.
    bool open(const QString& path, QString& error);
    void close();
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

    // False, with the reason, when the row could not be written.
    bool write(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
               std::optional<double> amps, QString& error);

    static QString row(const QDateTime& time, double elapsedSeconds, std::optional<double> volts,
                       std::optional<double> amps);

private:
    QFile file_;
};
