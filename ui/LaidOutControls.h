#pragma once

#include <QString>

class QPushButton;
class QWidget;

// Controls of the added windows, which use ordinary layouts: named for tests and for the
// accessibility tree, placed by the window's layout.
namespace ui {

QPushButton* namedButton(QWidget* parent, const char* name, const QString& caption);

} // namespace ui
