/*
 * Drives the Qt operator prompt through real message boxes. A queued callback finds the modal box
 * once it is open, checks its title, icon, text format and buttons, and presses a button. The test
 * then compares the answer that ask returns.
 */
#include "ui/QtOperatorPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Shows the prompt and, once the box is up, checks it and presses the named button.
orvandel::PromptAnswer answer(const orvandel::Prompt& prompt, QMessageBox::StandardButton press,
                              const std::function<void(QMessageBox*)>& check) {
    // A zero-delay timer runs the callback only after the event loop inside ask is showing the
    // box. Since ask does not return until a button is pressed, the captures by reference stay
    // valid while the callback runs.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        check(box);
        box->button(press)->click();
    });
    return ui::QtOperatorPrompt().ask(prompt);
}

} // namespace

TEST(QtOperatorPrompt, DriverReportOffersRetryAsDefaultAndCancel) {
    const orvandel::Prompt report{"Error opening device.\r\nibsta = &H8000 < ERR>\r\n"
                                  "iberr = EDVR <DOS Error>",
                                  orvandel::PromptButtons::RetryCancel, orvandel::PromptIcon::None,
                                  orvandel::PromptAnswer::Retry};
    const auto check = [](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Orvandel");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        // Plain text keeps the driver's angle-bracketed words, such as <DOS Error>, visible
        // instead of being read as markup.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(box->text().contains("<DOS Error>"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Retry));
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
    };
    // The same prompt is shown twice so that each of its two buttons is checked to map back to its
    // own answer.
    EXPECT_EQ(answer(report, QMessageBox::Retry, check), orvandel::PromptAnswer::Retry);
    EXPECT_EQ(answer(report, QMessageBox::Cancel, check), orvandel::PromptAnswer::Cancel);
}

TEST(QtOperatorPrompt, StopBoxHasOnlyOkAndTheStopIcon) {
    const orvandel::Prompt stop{"Unable to register GPIB thread globals. Quitting the Program!",
                                orvandel::PromptButtons::Ok, orvandel::PromptIcon::Stop,
                                orvandel::PromptAnswer::Ok};
    EXPECT_EQ(answer(stop, QMessageBox::Ok,
                     [](QMessageBox* box) {
                         EXPECT_EQ(box->windowTitle(), "Orvandel");
                         // The Stop icon is expected to show as Qt's Critical icon.
                         EXPECT_EQ(box->icon(), QMessageBox::Critical);
                         EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                     }),
              orvandel::PromptAnswer::Ok);
}
