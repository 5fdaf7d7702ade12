/*
 * Creates a named push button with its caption under a parent.
 */
#include "ui/LaidOutControls.h"

#include <QPushButton>

namespace ui {

QPushButton* namedButton(QWidget* parent, const char* name, const QString& caption) {
    auto* created = new QPushButton(caption, parent);
    created->setObjectName(QString::fromLatin1(name));
    return created;
}

} // namespace ui
