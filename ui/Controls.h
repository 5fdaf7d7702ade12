#pragma once

#include "ui/Twips.h"

#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Standard widgets placed at their twips geometry, each carrying its control name as its
// objectName (and, where it shows no caption, as its accessible name).
namespace ui {

struct Place {
    int left;
    int top;
    int width;
    int height;
};

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, Place place);
QLabel* addLabel(QWidget* parent, const char* name, const QString& text, Place place);
QLineEdit* addTextBox(QWidget* parent, const char* name, const QString& text, Place place);
QGroupBox* addFrame(QWidget* parent, const char* name, const QString& caption, Place place);
QCheckBox* addCheckBox(QWidget* parent, const char* name, const QString& caption, Place place);
QRadioButton* addOptionButton(QWidget* parent, const char* name, const QString& caption,
                              Place place);

// A result area: the frame's caption is the title, the label's text the message, in that order.
void report(QGroupBox* frame, QLabel* label, const QString& title, const QString& message);

} // namespace ui
