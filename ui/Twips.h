#pragma once

#include <QRect>

class QWidget;

// Window geometry is given in twips (1/1440 inch); on screen it becomes pixels at the
// widget's logical resolution, so the windows keep their proportions at any DPI.
namespace ui {

int twipsToPixels(int twips, int dotsPerInch);

// Places a child at left, top, width, height twips inside its parent (absolute, no layout).
void placeInTwips(QWidget* widget, int left, int top, int width, int height);

// Sets a top-level window's client area to width x height twips, optionally with its
// top-left corner at left, top twips from the screen's corner.
void sizeClientInTwips(QWidget* window, int width, int height);
void placeClientInTwips(QWidget* window, int left, int top, int width, int height);

} // namespace ui
