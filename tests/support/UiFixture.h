#pragma once

#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "tests/support/BusFixture.h"
#include "tests/support/EventWait.h"
#include "ui/main/InstrumentWindows.h"
#include "ui/main/Interface.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace testing_support {

// The main window on the simulated bus, with helpers to find its controls by name.
class UiFixture : public BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        window = std::make_unique<Interface>();
        InstrumentWindows::instance().enter(window.get());
        window->show();
    }

    void TearDown() override {
        window.reset();
        settle();
        BusFixture::TearDown();
    }

    template <typename Widget = QWidget> Widget* find(const char* name) const {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // What the bus thread was given is done and its outcomes are in.
    static void settle() {
        testing_support::waitUntil([] { return session::BusOwner::instance().isIdle(); });
        QCoreApplication::processEvents();
        QCoreApplication::processEvents(); // what the outcomes set off
    }

    // On the bus thread: `work` on the window's instrument object (made if it has none).
    template <typename Work> auto onSupply(Work work) const {
        return window->session()->perform(std::move(work));
    }
    // Whether the window's session holds an instrument object now.
    bool supplyExists() const {
        return window->session()->owner().performFor(
            [session = window->session()] { return session->hasSupply(); });
    }

    QAction* action(const char* name) const { return find<QAction>(name); }
    QString text(const char* name) const { return find<QLineEdit>(name)->text(); }
    void type(const char* name, const QString& value) const {
        find<QLineEdit>(name)->setText(value);
    }
    void click(const char* name) const { find<QPushButton>(name)->click(); }
    void choose(const char* name) const { action(name)->trigger(); }
    QString title() const { return find<QGroupBox>("frameOutput")->title(); }
    QString message() const { return find<QLabel>("lblOutput")->text(); }

    void connectWindow() {
        click("cmdConnect");
        ASSERT_TRUE(window->isConnected());
        bus->clearTranscript();
    }

    // Runs `act` on the modal dialog that `open` shows, once it is up, and waits for `open`;
    // the bus transcript then starts with the dialog's own traffic.
    template <typename Dialog>
    void onModal(const std::function<void()>& open, const std::function<void(Dialog*)>& act) {
        // Looks until the dialog is up: its bus work runs first, while the window thread turns.
        bool acted = false;
        QTimer look;
        look.setInterval(1);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog && !acted) {
                acted = true;
                look.stop();
                act(dialog);
            }
        });
        look.start();
        bus->clearTranscript();
        open();
        look.stop();
        EXPECT_TRUE(acted);
    }

    std::unique_ptr<Interface> window;
};

} // namespace testing_support
