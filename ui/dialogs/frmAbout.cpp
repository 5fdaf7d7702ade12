/*
 * Builds a fixed-size About dialog out of labels, two buttons and an etched separator line. Each
 * widget is placed in twips through the ui helpers, and the separator is placed in pixels. The
 * constructor lays out every widget, wires both buttons, and calls Form_Load last, so the real
 * version text replaces the placeholder set during layout. OK accepts the dialog. System Info
 * hands off to the sysinfo module, which finds and starts a separate tool or tells the operator it
 * cannot.
 */
#include "ui/dialogs/frmAbout.h"

#include "ui/Controls.h"
#include "ui/ProgramIdentity.h"
#include "ui/dialogs/platform/SystemInformation.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace {

// The title size in points is fractional, so it is applied with setPointSizeF rather than
// setPointSize.
constexpr double kTitlePoints = 13.5;

// An etched separator line: a thin grey line with a white one just under it.
QFrame* addLine(QWidget* parent, const char* name, const QColor& colour, QRect rect) {
    // A frameless QFrame that fills its background with the palette's Window colour, so the
    // rectangle itself is the visible line. The caller gives it a size in pixels, not twips.
    auto* line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setGeometry(rect);
    return line;
}

} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    ui::placeClientInTwips(this, 2340, 1935, 5730, 3555);
    // Freezes the size just computed from the twips client area, so the dialog cannot be resized.
    setFixedSize(size());

    picIcon = ui::addLabel(this, "picIcon", {}, {240, 240, 540, 540});
    picIcon->setPixmap(ui::programIcon().pixmap(32, 32));
    picIcon->resize(picIcon->pixmap().size()); // the box takes the picture's size

    lblTitle = ui::addLabel(this, "lblTitle", ui::kProgramTitle, {960, 240, 3885, 480});
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(kTitlePoints);
    lblTitle->setFont(titleFont);

    lblVersion =
        ui::addLabel(this, "lblVersion", QStringLiteral("Version 1.00"), {1050, 780, 3885, 225});
    lblDescription = ui::addLabel(
        this, "lblDescription",
        QStringLiteral("Control system for Brennick Power Supplies. It shows how the Kelvane "
                       "class drives a power supply through a GPIB interface board."),
        {960, 1125, 3885, 690});
    lblDescription->setWordWrap(true);

    // Both lines hang from the grey line's place, so the white one lies directly under it
    // at any resolution instead of rounding to its own pixel row.
    const auto px = [this](int twips) { return ui::twipsToPixels(twips, logicalDpiX()); };
    // The top uses the vertical DPI, while x positions and widths use the horizontal DPI through
    // px. Both lines then share one computed top row.
    const int lineTop = ui::twipsToPixels(2445, logicalDpiY());
    constexpr int kShadowHeight = 1;
    // Example at 96 DPI, or 15 twips per pixel: the grey line starts at 6 px and is about 371 px
    // wide. The white line starts at 7 px, one pixel further right, and one row lower.
    Line1Shadow = addLine(this, "Line1", QColor(128, 128, 128),
                          QRect(px(90), lineTop, px(5654 - 90), kShadowHeight));
    Line1Highlight = addLine(this, "Line1Highlight", Qt::white,
                             QRect(px(105), lineTop + kShadowHeight, px(5654 - 105), 2));

    lblDisclaimer = ui::addLabel(
        this, "lblDisclaimer",
        QStringLiteral("Waring... Brennick is not responsible for any injuries to personal or "
                       "damage to instruments as the result of using this software."),
        {255, 2625, 3870, 825});
    lblDisclaimer->setWordWrap(true);

    // Pins the text colour of all four text labels to black, whatever the style's palette would
    // give.
    for (QLabel* label : {lblTitle, lblVersion, lblDescription, lblDisclaimer}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }

    cmdOK = ui::addButton(this, "cmdOK", QStringLiteral("OK"), {4245, 2625, 1260, 345});
    cmdOK->setDefault(true); // Enter presses it; Escape closes the dialog the same way
    cmdSysInfo = ui::addButton(this, "cmdSysInfo", QStringLiteral("&System Info..."),
                               {4260, 3075, 1245, 345});

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    // Runs last, because it writes into lblVersion, which must exist by then.
    Form_Load();
}

void frmAbout::Form_Load() {
    // Replaces the layout placeholder with the three version macros. For example, major 1, minor 2
    // and patch 0 give "Version 1.2.0".
    lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(ORVANDEL_VERSION_MAJOR)
                            .arg(ORVANDEL_VERSION_MINOR)
                            .arg(ORVANDEL_VERSION_PATCH));
}

void frmAbout::cmdOK_Click() { accept(); }

// Both finding the tool and reporting that none could be started happen inside StartSysInfo.
void frmAbout::cmdSysInfo_Click() { sysinfo::StartSysInfo(); }
