/*
 * Keeps one program-wide list of instrument windows. The program enters its first window, and
 * added windows come through openAdded with the lowest free number from 2 up. Entering and leaving
 * a window updates windows_ and pushes shared state again: whether the Bus menus are connected,
 * and which window each View menu names. When the first window closes, keep writes the open
 * windows to the settings and closeAdded closes the rest. restore reads that settings array at the
 * next start, checks each address, and reopens the added windows and their View windows.
 */
#include "ui/main/InstrumentWindows.h"

#include "session/Sessions.h"
#include "ui/bus/BusMenu.h"
#include "ui/main/Interface.h"
#include "ui/main/ViewMenu.h"

#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

namespace {

// The settings layout is one group holding an array of entries with address, geometry and views.
// Only added windows write an address and a geometry.
const QString kGroup = QStringLiteral("windows");
const QString kArray = QStringLiteral("window");
const QString kAddress = QStringLiteral("address");
const QString kGeometry = QStringLiteral("geometry");
const QString kViews = QStringLiteral("views");

constexpr int kHighestAddress = 30;
constexpr std::size_t kMostSkipsTold = 5; // a damaged settings file is not copied to the terminal

// Why a kept window's address text cannot come back: not a primary address (0 to 30), or one
// another kept window has already.
std::optional<QString> unusable(const QString& text, std::set<QString>& taken) {
    bool whole = false;
    // The text is trimmed, then read as a whole number. " 7 " gives 7, while "7a", an empty text,
    // "-1" and "31" are all refused.
    const int address = text.trimmed().toInt(&whole);
    if (!whole || address < 0 || address > kHighestAddress) {
        // Only the first 40 characters are quoted, so a long damaged entry still gives a short
        // message.
        return QStringLiteral("\"%1\" is no primary address (0 to %2)")
            .arg(text.left(40))
            .arg(kHighestAddress);
    }
    // Keyed by the parsed number, so "05" and "5" count as the same address.
    const QString key = QString::number(address);
    if (!taken.insert(key).second) {
        return QStringLiteral("another kept window has address %1").arg(key);
    }
    return std::nullopt;
}

} // namespace

InstrumentWindows& InstrumentWindows::instance() {
    // Allocated once and never deleted, so it outlives every window connected to it.
    static auto* windows = new InstrumentWindows(); // as long as the program
    return *windows;
}

InstrumentWindows::InstrumentWindows() {
    // The bus cannot change under any connected supply.
    session::Sessions& sessions = session::Sessions::instance();
    connect(&sessions, &session::Sessions::connected, this, [this] { connectionChanged(); });
    connect(&sessions, &session::Sessions::disconnected, this, [this] { connectionChanged(); });
}

std::vector<Interface*> InstrumentWindows::windows() const {
    // Sorts a copy by number; windows_ itself stays in the order windows were entered.
    std::vector<Interface*> sorted = windows_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Interface* a, const Interface* b) { return a->number() < b->number(); });
    return sorted;
}

int InstrumentWindows::freeNumber() const {
    // Returns the first number from 2 up that no window has. With 2, 3 and 5 open, it returns 4.
    int number = 2;
    while (std::any_of(windows_.begin(), windows_.end(),
                       [number](const Interface* window) { return window->number() == number; })) {
        ++number;
    }
    return number;
}

Interface* InstrumentWindows::openAdded() {
    auto* window = new Interface(freeNumber());
    // The window is deleted after it closes. Its destructor emits gone, which runs leave.
    window->setAttribute(Qt::WA_DeleteOnClose);
    enter(window);
    window->show();
    return window;
}

bool InstrumentWindows::anyConnected() const {
    return session::Sessions::instance().anyConnected();
}

void InstrumentWindows::closeAdded() {
    // Each close waits for its supply's release, and a window closed earlier may be deleted
    // meanwhile: only those still there are closed.
    std::vector<QPointer<Interface>> added;
    // The list is collected before any close, since a deletion during a close runs leave and
    // changes windows_.
    for (Interface* window : windows()) {
        // One closed already waits for its deletion: closing it again would release its
        // supply a second time, and the wait for that could delete it under its own close.
        if (window->isAdded() && window->isVisible()) {
            added.emplace_back(window);
        }
    }
    for (const QPointer<Interface>& window : added) {
        // A QPointer becomes null once its window is deleted, so windows already gone are skipped.
        if (window) {
            window->close();
        }
    }
}

void InstrumentWindows::enter(Interface* window) {
    windows_.push_back(window);
    connect(window, &Interface::gone, this, &InstrumentWindows::leave);
    connect(window->viewMenu(), &ViewMenu::newInstrumentWindowWanted, this,
            [this] { openAdded(); });
    // Only the first window's closing saves what is open and then takes the added windows down
    // with it.
    if (!window->isAdded()) {
        connect(window, &Interface::closing, this, [this] {
            keep();
            closeAdded();
        });
    }
    // A new window starts with its Bus menu matching the others, based on whether any supply is
    // connected.
    window->busMenu()->setConnected(anyConnected());
    namesChanged();
}

void InstrumentWindows::leave(Interface* window) {
    // std::erase removes every copy of the pointer; a window not in the list changes nothing. The
    // Bus menus and names are then recomputed without it.
    std::erase(windows_, window);
    connectionChanged();
    namesChanged();
}

void InstrumentWindows::connectionChanged() {
    const bool connected = anyConnected();
    for (Interface* window : windows_) {
        window->busMenu()->setConnected(connected);
    }
}

void InstrumentWindows::namesChanged() {
    // With a single window the served name is empty; with several, each View menu shows its own
    // window's title.
    const bool several = windows_.size() > 1;
    for (Interface* window : windows_) {
        window->viewMenu()->setServedName(several ? window->windowTitle() : QString());
    }
    emit windowsChanged();
}

void InstrumentWindows::keep() const {
    // Off until the program switches it on, so tests do not write the real settings.
    if (!keeping_) {
        return;
    }
    QSettings settings;
    keep(settings);
}

void InstrumentWindows::keep(QSettings& settings) const {
    // Removing the group first drops entries beyond the new count, for example after windows were
    // closed since the last keep.
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    settings.beginWriteArray(kArray);
    int index = 0;
    for (const Interface* window : windows()) {
        settings.setArrayIndex(index++);
        // The first window's entry carries only views; its place and address stay its own.
        if (window->isAdded()) {
            settings.setValue(kAddress, window->addressText());
            settings.setValue(kGeometry, window->saveGeometry());
        }
        settings.setValue(kViews, window->viewMenu()->openWindowNames());
    }
    settings.endArray();
    settings.endGroup();
}

int InstrumentWindows::restore(Interface& first) {
    QSettings settings;
    return restore(first, settings);
}

int InstrumentWindows::restore(Interface& first, QSettings& settings) {
    settings.beginGroup(kGroup);
    // Every entry is read into memory and the group is ended before any window is opened.
    const int count = settings.beginReadArray(kArray);
    struct Kept {
        QString address;
        QByteArray geometry;
        QStringList views;
    };
    std::vector<Kept> kept;
    for (int index = 0; index < count; ++index) {
        settings.setArrayIndex(index);
        kept.push_back({settings.value(kAddress).toString(),
                        settings.value(kGeometry).toByteArray(),
                        settings.value(kViews).toStringList()});
    }
    settings.endArray();
    settings.endGroup();
    int added = 0;
    std::set<QString> addresses; // one window per address, as only one can connect there
    std::size_t skipped = 0;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        // The first window keeps its own place and address; its View windows come back.
        Interface* window = &first;
        // Entry 0 always maps to first, without an address check. From entry 1 on, addresses are
        // checked against the ones already accepted, but first's own address is not in that set.
        if (index > 0) {
            if (const auto problem = unusable(kept[index].address, addresses)) {
                // Example: eight unusable entries print five lines here, then one summary saying 3
                // more.
                if (++skipped <= kMostSkipsTold) {
                    std::fprintf(stderr, "orvandel: kept window %zu not restored: %s\n", index + 1,
                                 qPrintable(*problem));
                }
                continue;
            }
            window = openAdded();
            window->setAddressText(kept[index].address);
            // An empty geometry leaves the placement openAdded gave the window.
            if (!kept[index].geometry.isEmpty()) {
                window->restoreGeometry(kept[index].geometry);
            }
            ++added;
        }
        // View windows are reopened by name for both the first window and each added one.
        for (const QString& view : kept[index].views) {
            window->viewMenu()->openWindow(view);
        }
    }
    if (skipped > kMostSkipsTold) {
        std::fprintf(stderr, "orvandel: %zu more kept windows not restored\n",
                     skipped - kMostSkipsTold);
    }
    // Counts only the added windows, never the first.
    return added;
}
