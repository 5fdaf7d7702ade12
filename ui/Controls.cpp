/*
 * Creates standard Qt widgets as children of a parent. Each is named by its Latin-1 control name
 * and placed with placeInTwips at the Place's left, top, width and height. The add functions
 * differ only in the caption or text they set after that. report fills a frame and a label that
 * together form a result area.
 */
#include "ui/Controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace ui {
namespace {

// The parent takes ownership of the widget through Qt's parent and child tree, and the objectName
// lets tests find it with findChild.
template <typename Widget> Widget* addControl(QWidget* parent, const char* name, Place place) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    placeInTwips(widget, place.left, place.top, place.width, place.height);
    return widget;
}

} // namespace

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption, Place place) {
    auto* button = addControl<QPushButton>(parent, name, place);
    button->setText(caption);
    button->setAutoDefault(false); // no button is a window's default unless said so
    return button;
}

QLabel* addLabel(QWidget* parent, const char* name, const QString& text, Place place) {
    auto* label = addControl<QLabel>(parent, name, place);
    label->setText(text);
    // Top-left alignment keeps the text anchored at the control's top edge whatever its placed
    // height.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit* addTextBox(QWidget* parent, const char* name, const QString& text, Place place) {
    auto* box = addControl<QLineEdit>(parent, name, place);
    box->setText(text);
    // A line edit shows no caption, so its control name also serves as its accessible name.
    box->setAccessibleName(QString::fromLatin1(name));
    return box;
}

QGroupBox* addFrame(QWidget* parent, const char* name, const QString& caption, Place place) {
    auto* frame = addControl<QGroupBox>(parent, name, place);
    frame->setTitle(caption);
    return frame;
}

QCheckBox* addCheckBox(QWidget* parent, const char* name, const QString& caption, Place place) {
    auto* box = addControl<QCheckBox>(parent, name, place);
    box->setText(caption);
    return box;
}

QRadioButton* addOptionButton(QWidget* parent, const char* name, const QString& caption,
                              Place place) {
    auto* option = addControl<QRadioButton>(parent, name, place);
    option->setText(caption);
    return option;
}

void report(QGroupBox* frame, QLabel* label, const QString& title, const QString& message) {
    frame->setTitle(title);
    label->setText(message);
}

} // namespace ui
