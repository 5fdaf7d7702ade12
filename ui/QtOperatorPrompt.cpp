/*
 * Shows the operator's prompts as modal message boxes. ask turns a Prompt's text, icon, buttons
 * and default answer into a QMessageBox and turns the button pressed back into a PromptAnswer;
 * showMessage sends an OK-only message through the same prompt interface.
 */
#include "ui/QtOperatorPrompt.h"

#include "ui/ProgramIdentity.h"

#include <QMessageBox>

namespace ui {

orvandel::PromptAnswer QtOperatorPrompt::ask(const orvandel::Prompt& prompt) {
    QMessageBox box;
    box.setWindowTitle(kProgramTitle);
    box.setTextFormat(Qt::PlainText); // the driver report has "<...>" in it
    box.setText(QString::fromStdString(prompt.text));
    box.setIcon(prompt.icon == orvandel::PromptIcon::Stop ? QMessageBox::Critical
                                                          : QMessageBox::NoIcon);
    if (prompt.buttons == orvandel::PromptButtons::RetryCancel) {
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        // Cancel is the default button only when the prompt asks for Cancel; any other default
        // answer makes Retry the default.
        box.setDefaultButton(prompt.defaultAnswer == orvandel::PromptAnswer::Cancel
                                 ? QMessageBox::Cancel
                                 : QMessageBox::Retry);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
    }
    switch (box.exec()) {
    case QMessageBox::Retry: return orvandel::PromptAnswer::Retry;
    case QMessageBox::Cancel: return orvandel::PromptAnswer::Cancel;
    // Any other result, including OK, comes back as Ok.
    default: return orvandel::PromptAnswer::Ok;
    }
}

void showMessage(const QString& text) {
    orvandel::operatorPrompt().ask({text.toStdString(), orvandel::PromptButtons::Ok,
                                    orvandel::PromptIcon::None, orvandel::PromptAnswer::Ok});
}

} // namespace ui
