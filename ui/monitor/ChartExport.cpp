#include "ui/monitor/ChartExport.h"

#include "ui/monitor/SampleLog.h"

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

#include <cmath>
#include <map>
#include <optional>

namespace chart_export {

QByteArray csv(const Line& volts, const Line& amps,
               const std::function<double(double)>& elapsedAt) {
    struct Row {
        std::optional<double> volts;
        std::optional<double> amps;
    };
    std::map<double, Row> rows;
    for (const SampleHistory::Point& point : volts.points) {
        rows[point.time].volts = point.value;
    }
    for (const SampleHistory::Point& point : amps.points) {
        rows[point.time].amps = point.value;
    }
    for (const double gap : volts.breakTimes) {
        rows.try_emplace(gap);
    }
    for (const double gap : amps.breakTimes) {
        rows.try_emplace(gap);
    }
    QByteArray text = QByteArray(SampleLog::kHeader) + '\n';
    for (const auto& [time, row] : rows) {
        const auto ms = static_cast<qint64>(std::llround(time * 1000.0));
        text +=
            SampleLog::row(QDateTime::fromMSecsSinceEpoch(ms), elapsedAt(time), row.volts, row.amps)
                .toUtf8();
        text += '\n';
    }
    return text;
}

QImage image(QWidget* shown) {
    QImage picture(shown->size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    shown->render(&painter);
    return picture;
}

QByteArray svg(QWidget* shown, const QString& title) {
    QBuffer buffer;
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(shown->size());
    generator.setResolution(shown->logicalDpiX()); // as large on paper as on the screen
    generator.setViewBox(QRect(QPoint(0, 0), shown->size()));
    generator.setTitle(title);
    QPainter painter(&generator);
    shown->render(&painter);
    painter.end();
    return buffer.data();
}

bool writeFile(const QString& path, const QByteArray& bytes, QString& reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace chart_export
