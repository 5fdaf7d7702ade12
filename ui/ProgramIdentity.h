#pragma once

#include "orvandel/Version.h"

#include <QIcon>
#include <QString>

namespace ui {

// The caption of the main window and of every message box.
inline const QString kProgramTitle = QStringLiteral("Orvandel");

// The program's icon: 32 by 32 pixels in 16 colours, for the main window and About.
QIcon programIcon();

// The font every window uses; chosen so that every caption fits its control.
void applyProgramFont();

} // namespace ui
