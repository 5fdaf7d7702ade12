#pragma once

#include "ui/monitor/SampleHistory.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// What the Output Monitor's chart holds, saved as a table or a picture.
namespace chart_export {

// One quantity as the chart draws it: its points in time order and the times of the gaps that
// break its line.
struct Line {
    std::vector<SampleHistory::Point> points;
    std::vector<double> breakTimes;
};

// The output log's header and rows: one row for each moment either quantity has a point or a
// gap at, times in seconds since the epoch; a gap, or a moment the quantity has no point at,
// is an empty cell. `elapsedAt` gives a moment's seconds since its monitoring started.
QByteArray csv(const Line& volts, const Line& amps, const std::function<double(double)>& elapsedAt);

// `shown` drawn at the size it is shown at.
QImage image(QWidget* shown);
QByteArray svg(QWidget* shown, const QString& title);

// Writes `bytes` to `path` whole or not at all; false with the reason.
bool writeFile(const QString& path, const QByteArray& bytes, QString& reason);

} // namespace chart_export
