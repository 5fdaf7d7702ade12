#include "ui/main/InstrumentWindows.h"

#include "session/BusOwner.h"
#include "ui/bus/BusMenu.h"
#include "ui/main/Interface.h"
#include "ui/main/ViewMenu.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("windows");
const QString kArray = QStringLiteral("window");
const QString kAddress = QStringLiteral("address");
const QString kGeometry = QStringLiteral("geometry");
const QString kViews = QStringLiteral("views");

} // namespace

InstrumentWindows& InstrumentWindows::instance() {
    static auto* windows = new InstrumentWindows(); // as long as the program
    return *windows;
}

std::vector<Interface*> InstrumentWindows::windows() const {
    std::vector<Interface*> sorted = windows_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Interface* a, const Interface* b) { return a->number() < b->number(); });
    return sorted;
}

int InstrumentWindows::freeNumber() const {
    int number = 2;
    while (std::any_of(windows_.begin(), windows_.end(),
                       [number](const Interface* window) { return window->number() == number; })) {
        ++number;
    }
    return number;
}

Interface* InstrumentWindows::openAdded() {
    auto* window = new Interface(session::BusOwner::instance().addInstrument(), freeNumber());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

const Interface* InstrumentWindows::holderOf(int address, const Interface* asking) const {
    const auto found =
        std::find_if(windows_.begin(), windows_.end(), [address, asking](const Interface* window) {
            return window != asking && window->connectedAddress() == address;
        });
    return found == windows_.end() ? nullptr : *found;
}

bool InstrumentWindows::anyConnected() const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [](const Interface* window) { return window->isConnected(); });
}

void InstrumentWindows::closeAdded() {
    for (Interface* window : windows()) {
        if (window->isAdded()) {
            window->close();
        }
    }
}

void InstrumentWindows::enter(Interface* window) {
    windows_.push_back(window);
    window->busMenu()->setConnected(anyConnected());
    namesChanged();
}

void InstrumentWindows::leave(Interface* window) {
    std::erase(windows_, window);
    connectionChanged();
    namesChanged();
}

void InstrumentWindows::connectionChanged() {
    // The bus cannot change under any open instrument.
    const bool connected = anyConnected();
    for (Interface* window : windows_) {
        window->busMenu()->setConnected(connected);
    }
}

void InstrumentWindows::namesChanged() {
    const bool several = windows_.size() > 1;
    for (Interface* window : windows_) {
        window->viewMenu()->setServedName(several ? window->windowTitle() : QString());
    }
    emit windowsChanged();
}

void InstrumentWindows::keep() const {
    if (!keeping_) {
        return;
    }
    QSettings settings;
    keep(settings);
}

void InstrumentWindows::keep(QSettings& settings) const {
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    settings.beginWriteArray(kArray);
    int index = 0;
    for (const Interface* window : windows()) {
        settings.setArrayIndex(index++);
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
    for (std::size_t index = 0; index < kept.size(); ++index) {
        // The first window keeps its own place and address; its View windows come back.
        Interface* window = &first;
        if (index > 0) {
            window = openAdded();
            window->setAddressText(kept[index].address);
            if (!kept[index].geometry.isEmpty()) {
                window->restoreGeometry(kept[index].geometry);
            }
            ++added;
        }
        for (const QString& view : kept[index].views) {
            window->viewMenu()->openWindow(view);
        }
    }
    return added;
}
