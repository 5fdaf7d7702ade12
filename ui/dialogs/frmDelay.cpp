/*
 * A dialog that shows the supply's delay time and sends a new one through the session shared with
 * the opening window. Form_Load, called at the end of the constructor, reads the current delay.
 * Set parses the text box, writes the value only if it fits in a float, and closes the dialog
 * either way. Cancel closes without touching the instrument.
 */
#include "ui/dialogs/frmDelay.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "ui/Controls.h"
#include "ui/NumberText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <limits>

frmDelay::frmDelay(std::shared_ptr<session::Session> session, QWidget* parent)
    : QDialog(parent), session_(std::move(session)) {
    setObjectName(QStringLiteral("frmDelay"));
    setWindowTitle(QStringLiteral("Set Delay"));
    ui::sizeClientInTwips(this, 4680, 3195);

    Label1 = ui::addLabel(this, "Label1", QStringLiteral("Enter Delay Time in Seconds."),
                          {480, 480, 3495, 495});
    txtDelay = ui::addTextBox(this, "txtDelay", {}, {600, 1440, 3135, 495});
    cmdSet = ui::addButton(this, "cmdSet", QStringLiteral("&Set"), {480, 2400, 1215, 495});
    cmdCancel =
        ui::addButton(this, "cmdCancel", QStringLiteral("&Cancel"), {2640, 2400, 1215, 495});

    connect(cmdSet, &QPushButton::clicked, this, &frmDelay::cmdSet_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDelay::cmdCancel_Click);
    Form_Load();
}

void frmDelay::Form_Load() {
    // Runs DLY() through the session's perform and shows the returned reading with the shared
    // number formatting.
    txtDelay->setText(
        ui::shownNumber(session_->perform([](Kelvane& supply) { return supply.DLY(); })));
}

void frmDelay::cmdSet_Click() {
    // A value beyond the range of a 32-bit number is dropped like text that is no number.
    const std::optional<double> value = ui::numericValue(txtDelay->text());
    // Example: "1e39" parses but is larger than float's largest value, about 3.4e38, so it is
    // dropped. "2.5" is sent as 2.5f.
    if (value && std::fabs(*value) <= std::numeric_limits<float>::max()) {
        session_->perform(
            [delay = static_cast<float>(*value)](Kelvane& supply) { return supply.DLY(delay); });
    }
    // Accepts even when nothing was sent, so unusable text closes the dialog without a message.
    accept();
}

void frmDelay::cmdCancel_Click() { reject(); }
