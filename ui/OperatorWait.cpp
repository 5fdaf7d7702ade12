#include "ui/OperatorWait.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace ui {
namespace {

const QString kExitButton = QStringLiteral("cmdExit");
const QString kFileMenu = QStringLiteral("mnuFile");
const QString kExitAction = QStringLiteral("mnuExit");
const QString kTraceWindow = QStringLiteral("BusTrace");
const QString kInstrumentWindow = QStringLiteral("Interface");

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: return true;
    default: return false;
    }
}

// What still takes input while an action waits: the way out, and what is not the instrument's.
bool stillTakesInput(QObject* receiver, QEvent* event) {
    if (const auto* action = qobject_cast<const QAction*>(receiver)) { // its shortcut
        if (action->objectName() == kExitAction) {
            return true;
        }
        const auto users = action->associatedObjects();
        return !users.isEmpty() && std::all_of(users.begin(), users.end(), [](QObject* user) {
            const auto* widget = qobject_cast<const QWidget*>(user);
            return widget && widget->window()->objectName() == kTraceWindow;
        });
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) {
        return true; // a window system's window: its events come again to the widget
    }
    if (widget->objectName() == kExitButton) {
        return true;
    }
    const QWidget* window = widget->window();
    if (qobject_cast<const QMessageBox*>(window) || window->objectName() == kTraceWindow) {
        return true;
    }
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
        return menu->menuAction() && menu->menuAction()->objectName() == kFileMenu;
    }
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonRelease) {
            const QAction* under =
                bar->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            return under && under->objectName() == kFileMenu;
        }
    }
    return false;
}

// An instrument window, or a window deleted when closed: what waits may still use it.
bool closesLater(const QObject* receiver) {
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget && widget->isWindow() &&
           (widget->objectName() == kInstrumentWindow ||
            widget->testAttribute(Qt::WA_DeleteOnClose));
}

class InputFilter final : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Close && closesLater(receiver)) {
            event->ignore(); // stays open until the wait is over, then closes
            closing_.push_back(static_cast<QWidget*>(receiver));
            return true;
        }
        return isInput(event->type()) && !stillTakesInput(receiver, event);
    }

    // The windows asked to close meanwhile close now, at the next turn of the event loop
    // (after the action that waited has finished with them).
    void closeDeferred() {
        for (const QPointer<QWidget>& window : closing_) {
            if (window) {
                QMetaObject::invokeMethod(window.data(), &QWidget::close, Qt::QueuedConnection);
            }
        }
    }

private:
    std::vector<QPointer<QWidget>> closing_;
};

} // namespace

std::shared_ptr<void> ignoreInputWhileWaiting() {
    auto* filter = new InputFilter();
    QCoreApplication::instance()->installEventFilter(filter);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    return std::shared_ptr<void>(filter, [](void* installed) {
        QGuiApplication::restoreOverrideCursor();
        auto* ended = static_cast<InputFilter*>(installed);
        ended->closeDeferred();
        delete ended; // removes itself as a filter
    });
}

} // namespace ui
