#include "ui/ProgramIdentity.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>

// The icon lives in this library's resources, which a static library must register itself.
static void registerResources() { Q_INIT_RESOURCE(ui); }

namespace ui {

QIcon programIcon() {
    static const bool registered = (registerResources(), true);
    (void)registered;
    return QIcon(QPixmap(QStringLiteral(":/orvandel/orvandel.xpm")));
}

void applyProgramFont() {
    // Narrow sans-serif metrics, as the window geometry was drawn for; fontconfig picks the
    // nearest installed face where this one is missing.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(8.0);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

} // namespace ui
