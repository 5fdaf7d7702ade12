/*
 * Turns twip geometry into pixels at each widget's own logical DPI: pixelRect scales left and
 * width by the horizontal DPI and top and height by the vertical, and the placers apply the result
 * with setGeometry, or with resize when only a size is set.
 */
#include "ui/Twips.h"

#include <QWidget>

#include <cmath>

namespace ui {
namespace {

constexpr double kTwipsPerInch = 1440.0;

QRect pixelRect(const QWidget* widget, int left, int top, int width, int height) {
    const int dpiX = widget->logicalDpiX();
    const int dpiY = widget->logicalDpiY();
    return {twipsToPixels(left, dpiX), twipsToPixels(top, dpiY), twipsToPixels(width, dpiX),
            twipsToPixels(height, dpiY)};
}

} // namespace

int twipsToPixels(int twips, int dotsPerInch) {
    // Rounds to the nearest pixel: at 96 DPI, 1440 twips give 96 pixels and 100 twips give 6.67,
    // so 7.
    return static_cast<int>(std::lround(twips * dotsPerInch / kTwipsPerInch));
}

void placeInTwips(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(pixelRect(widget, left, top, width, height));
}

void sizeClientInTwips(QWidget* window, int width, int height) {
    const QRect rect = pixelRect(window, 0, 0, width, height);
    window->resize(rect.size());
}

void placeClientInTwips(QWidget* window, int left, int top, int width, int height) {
    window->setGeometry(pixelRect(window, left, top, width, height));
}

} // namespace ui
