/*
 * Searches the bus in use for listening devices and lists them in a table whose rows offer
 * Identify and Open. A search is a chain. cmdSearch_Click resets the state and calls probeNext,
 * which queues one bus-owner request for one address. That request's completion runs probed, which
 * records the result, advances next_ and calls probeNext again until the list runs out, a probe
 * fails or a cancel is seen; endSearch then settles the buttons and emits searchEnded. On a
 * control system listSupplies replaces the chain with one request. Cancel, setBusUsable,
 * busChanged, closeEvent and the destructor stop outstanding requests through searching_,
 * cancelReason_, probeRequest_ and identifyRequests_.
 */
#include "ui/bus/FindInstrumentsWindow.h"

#include "bus/BusInstallation.h"
#include "bus/ControlSystemPlugin.h"
#include "ui/LaidOutControls.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Table columns in display order; kColumns is their count and gives the table its width.
enum Column { kAddress, kState, kIdentity, kIdentify, kOpen, kColumns };

// Strips a leading "In use: " from the installation's description, so the label reads "Bus: X"
// rather than "Bus: In use: X"; text without that prefix passes through unchanged.
QString busInUse() {
    QString inUse = QString::fromStdString(bus::installed().inUse);
    const QString prefix = QStringLiteral("In use: ");
    return inUse.startsWith(prefix) ? inUse.mid(prefix.size()) : inUse;
}

} // namespace

// open_ is called only from a row's Open button, and only when it holds a target. owner_ is the
// shared bus owner that every request of this window goes through. The constructor itself starts
// no search.
FindInstrumentsWindow::FindInstrumentsWindow(std::function<void(const QString&)> open,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), open_(std::move(open)), owner_(session::BusOwner::instance()) {
    setObjectName(QStringLiteral("FindInstruments"));
    setWindowTitle(QStringLiteral("Find Instruments"));
    resize(640, 400);

    lblBus = new QLabel(this);
    lblBus->setObjectName(QStringLiteral("lblBus"));
    lblBus->setWordWrap(true);
    prgSearch = new QProgressBar(this);
    prgSearch->setObjectName(QStringLiteral("prgSearch"));
    prgSearch->setFormat(QStringLiteral("%v of %m addresses"));
    lblState = new QLabel(this);
    lblState->setObjectName(QStringLiteral("lblState"));
    lblState->setWordWrap(true);
    lblState->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // One row per listening address (or exported supply); cells are read-only and selection is by
    // whole row.
    tblFound = new QTableWidget(0, kColumns, this);
    tblFound->setObjectName(QStringLiteral("tblFound"));
    tblFound->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("State"),
                                         QStringLiteral("Identity"), QString(), QString()});
    tblFound->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblFound->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblFound->verticalHeader()->hide();
    tblFound->setColumnWidth(kAddress, 70);
    tblFound->setColumnWidth(kState, 90);
    tblFound->horizontalHeader()->setSectionResizeMode(kIdentity, QHeaderView::Stretch);
    // The row buttons' columns as wide as the buttons (a cell widget is no content to the header).
    for (const auto& [column, caption] : {std::pair{kIdentify, QStringLiteral("Identify")},
                                          std::pair{kOpen, QStringLiteral("Open")}}) {
        tblFound->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        tblFound->setColumnWidth(column, QPushButton(caption).sizeHint().width());
    }
    // Rows are as tall as a default button, so the Identify and Open cell widgets are not clipped.
    tblFound->verticalHeader()->setDefaultSectionSize(QPushButton().sizeHint().height());

    cmdSearch = ui::namedButton(this, "cmdSearch", QStringLiteral("&Search Again"));
    cmdCancel = ui::namedButton(this, "cmdCancel", QStringLiteral("&Cancel"));
    cmdClose = ui::namedButton(this, "cmdClose", QStringLiteral("Cl&ose"));
    // Cancel is enabled only while a search runs; cmdSearch_Click and endSearch toggle it.
    cmdCancel->setEnabled(false);

    auto* progress = new QHBoxLayout;
    progress->addWidget(prgSearch, 1);
    progress->addWidget(cmdCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSearch);
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblBus);
    layout->addLayout(progress);
    layout->addWidget(lblState);
    layout->addWidget(tblFound, 1);
    layout->addLayout(buttons);

    connect(cmdSearch, &QPushButton::clicked, this, &FindInstrumentsWindow::cmdSearch_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &FindInstrumentsWindow::cmdCancel_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // Fills the bus label and the progress range for the bus installed now, so the window
    // describes the bus before any search.
    showBus();
}

FindInstrumentsWindow::~FindInstrumentsWindow() {
    closing_ = true; // what the owner still holds for this window ends with nobody to tell
    // Cancels the running search request and every outstanding Identify, all with the same reason.
    owner_.cancel(probeRequest_, "the window was closed");
    // Walks a copy because each Identify completion erases its own id from identifyRequests_; if a
    // cancel brought that completion at once, the live set would change under the loop.
    for (const auto id : std::set(identifyRequests_)) {
        owner_.cancel(id, "the window was closed");
    }
}

// The only place addresses_ and the progress range are set. On a control system there are no
// addresses: the range 0 to 1 is the single listing request, which listSupplies completes by
// setting 1. Otherwise the range is the count of searchable addresses, and probed moves the bar
// one step per asked address.
void FindInstrumentsWindow::showBus() {
    if (std::holds_alternative<bus::ControlSystem>(bus::installed().choice)) {
        addresses_.clear();
        lblBus->setText(QStringLiteral("Bus: %1. Listed: the exported OrvandelSupply devices "
                                       "its database knows.")
                            .arg(busInUse()));
        prgSearch->setRange(0, 1);
        return;
    }
    addresses_ = instrument::searchedAddresses();
    lblBus->setText(QStringLiteral("Bus: %1. Searched: primary addresses 0 to 30 except %2, "
                                   "the controller's own.")
                        .arg(busInUse())
                        .arg(instrument::kControllerAddress));
    prgSearch->setRange(0, static_cast<int>(addresses_.size()));
}

void FindInstrumentsWindow::cmdSearch_Click() {
    // Ignored while a search runs or while an instrument holds the bus, so only one search chain
    // exists at a time.
    if (searching_ || !usable_) {
        return;
    }
    // Re-reads the installed bus first, so a bus chosen since the last search is the one searched.
    showBus();
    tblFound->setRowCount(0);
    found_.clear();
    next_ = 0;
    // A reason left over from the last search must go: probed and the listing completion end the
    // search as soon as cancelReason_ is non-empty.
    cancelReason_.clear();
    searching_ = true;
    prgSearch->setValue(0);
    cmdSearch->setEnabled(false);
    cmdCancel->setEnabled(true);
    lblState->setText(QStringLiteral("Searching..."));
    // A control system is listed in one request; a GPIB bus is searched one address at a time.
    if (std::holds_alternative<bus::ControlSystem>(bus::installed().choice)) {
        listSupplies();
        return;
    }
    probeNext();
}

void FindInstrumentsWindow::cmdCancel_Click() {
    // Cancel only sets the reason and asks the owner to cancel. The search ends when the request's
    // completion arrives: either dropped (stopped before its address) or finished (probed then
    // stops after it).
    if (!searching_) {
        return;
    }
    cancelReason_ = QStringLiteral("Search cancelled");
    owner_.cancel(probeRequest_, "cancelled");
}

void FindInstrumentsWindow::probeNext() {
    // End of the list: the text depends on how many answered, e.g. found_ holding 3 addresses
    // gives "Search complete: 3 devices listen."; none gives the no-device text.
    if (next_ >= addresses_.size()) {
        endSearch(found_.empty() ? QStringLiteral("Search complete: no device listens on this bus.")
                  : found_.size() == 1
                      ? QStringLiteral("Search complete: 1 device listens.")
                      : QStringLiteral("Search complete: %1 devices listen.").arg(found_.size()));
        return;
    }
    const int address = addresses_[next_];
    lblState->setText(QStringLiteral("Searching address %1...").arg(address));
    // The probe result is shared between the work, which fills it, and the completion, which reads
    // it; the work captures no this.
    auto probe = std::make_shared<instrument::Probe>();
    probeRequest_ = owner_.request(
        nullptr,
        [probe, address](session::Exchange&) {
            *probe = instrument::probeAddress(address);
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, probe, address](const session::Outcome& outcome) {
            // Cleared first: from here no search request is outstanding, whatever probed does
            // next.
            probeRequest_ = 0;
            // Once the destructor has begun, the widgets must not be touched.
            if (!closing_) {
                probed(address, *probe, outcome);
            }
        });
}

void FindInstrumentsWindow::listSupplies() {
    // The chosen control system is copied, so the request's work holds its own value.
    const auto system = std::get<bus::ControlSystem>(bus::installed().choice);
    std::string missing;
    ControlSystemPlugin* plugin = bus::controlSystems(missing);
    // No plugin: the search ends at once with the text controlSystems put in missing, and no
    // request is made.
    if (plugin == nullptr) {
        endSearch(QString::fromStdString(missing));
        return;
    }
    struct Listing {
        std::vector<ControlSystemPlugin::FoundSupply> supplies;
        std::string problem;
    };
    // Filled by the work and read by the completion; the shared pointer keeps it alive for both.
    auto listing = std::make_shared<Listing>();
    probeRequest_ = owner_.request(
        nullptr,
        [plugin, system, listing](session::Exchange&) {
            listing->supplies = plugin->findSupplies(system, listing->problem);
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, listing](const session::Outcome& outcome) {
            probeRequest_ = 0;
            if (closing_) {
                return;
            }
            // Dropped: the listing never ran. The message names the cancel reason if one was set,
            // e.g. "Search cancelled." after Cancel.
            if (outcome.kind == session::Outcome::Kind::Dropped) {
                endSearch(cancelReason_.isEmpty() ? QStringLiteral("Search stopped.")
                                                  : cancelReason_ + QStringLiteral("."));
                return;
            }
            // The single step of the 0 to 1 range is done. Rows are added even when a problem was
            // reported, so whatever was listed is shown.
            prgSearch->setValue(1);
            for (const ControlSystemPlugin::FoundSupply& supply : listing->supplies) {
                addSupplyRow(QString::fromStdString(supply.device),
                             QString::fromStdString(supply.address),
                             QString::fromStdString(supply.state));
            }
            if (!listing->problem.empty()) {
                endSearch(QStringLiteral("The database could not be asked: %1")
                              .arg(QString::fromStdString(listing->problem)));
            } else {
                // One supply gives the singular text; any other count, zero included, gives the
                // plural, e.g. "Search complete: 0 supplies are exported."
                endSearch(listing->supplies.size() == 1
                              ? QStringLiteral("Search complete: 1 supply is exported.")
                              : QStringLiteral("Search complete: %1 supplies are exported.")
                                    .arg(listing->supplies.size()));
            }
        });
}

void FindInstrumentsWindow::addSupplyRow(const QString& device, const QString& address,
                                         const QString& state) {
    const int row = tblFound->rowCount();
    tblFound->insertRow(row);
    // The address item has no Qt::UserRole data, so rowOf never finds a supply row and
    // setBusUsable keeps its Identify disabled.
    tblFound->setItem(row, kAddress, new QTableWidgetItem(address));
    tblFound->setItem(row, kState, new QTableWidgetItem(state));
    tblFound->setItem(row, kIdentity, new QTableWidgetItem(device));
    auto* identifyButton = ui::namedButton(tblFound, "cmdIdentify", QStringLiteral("Identify"));
    identifyButton->setEnabled(false); // the device's name says who it is
    tblFound->setCellWidget(row, kIdentify, identifyButton);
    auto* openButton = ui::namedButton(tblFound, "cmdOpen", QStringLiteral("Open"));
    openButton->setToolTip(
        QStringLiteral("Put the device %1 into the main window's address box").arg(device));
    // Open hands the device's name, not its Address property, to the main window.
    connect(openButton, &QPushButton::clicked, this, [this, device] {
        if (open_) {
            open_(device);
        }
    });
    tblFound->setCellWidget(row, kOpen, openButton);
}

void FindInstrumentsWindow::probed(int address, const instrument::Probe& probe,
                                   const session::Outcome& outcome) {
    // Dropped: this address was never asked, so next_ still counts only the addresses done. E.g.
    // Cancel while address 5 waits, after 4 of 30 asked, gives "Search cancelled before address 5
    // (4 of 30 addresses searched)."
    if (outcome.kind == session::Outcome::Kind::Dropped) {
        endSearch(
            QStringLiteral("%1 before address %2 (%3 of %4 addresses searched).")
                .arg(cancelReason_.isEmpty() ? QStringLiteral("Search stopped") : cancelReason_)
                .arg(address)
                .arg(next_)
                .arg(addresses_.size()));
        return;
    }
    switch (probe.kind) {
    // Unsupported and Failed end the search without advancing next_ or the progress bar.
    case instrument::Probe::Kind::Unsupported:
        endSearch(QStringLiteral("The GPIB driver library in use has no ibln, so this bus cannot "
                                 "be searched. Everything else works as before."));
        return;
    case instrument::Probe::Kind::Failed:
        endSearch(QStringLiteral("The search stopped at address %1: %2")
                      .arg(address)
                      .arg(QString::fromStdString(instrument::failureLine(*probe.failure))));
        return;
    case instrument::Probe::Kind::Listening:
        // Only listening addresses are kept in found_ and get a row; a silent one just advances.
        found_.push_back(address);
        addRow(address);
        break;
    case instrument::Probe::Kind::Silent: break;
    }
    // next_ now counts this address as done and drives the bar.
    ++next_;
    prgSearch->setValue(static_cast<int>(next_));
    if (!cancelReason_.isEmpty()) { // cancelled while this address was being asked
        // The request finished rather than being dropped, so the address counts. E.g. Cancel
        // during address 5 with 5 of 30 done reads "Search cancelled after address 5 (5 of 30
        // addresses searched)."
        endSearch(QStringLiteral("%1 after address %2 (%3 of %4 addresses searched).")
                      .arg(cancelReason_)
                      .arg(address)
                      .arg(next_)
                      .arg(addresses_.size()));
        return;
    }
    // The chain continues only from here: each completion queues the next address.
    probeNext();
}

void FindInstrumentsWindow::endSearch(const QString& state) {
    // Every way a search ends passes through here. Cancel always goes off; Search comes back only
    // if the bus is usable.
    searching_ = false;
    lblState->setText(state);
    cmdCancel->setEnabled(false);
    cmdSearch->setEnabled(usable_);
    emit searchEnded();
}

void FindInstrumentsWindow::addRow(int address) {
    const int row = tblFound->rowCount();
    tblFound->insertRow(row);
    auto* number = new QTableWidgetItem(QString::number(address));
    // The address kept as Qt::UserRole data marks this as an address row; rowOf and setBusUsable
    // rely on it.
    number->setData(Qt::UserRole, address);
    tblFound->setItem(row, kAddress, number);
    tblFound->setItem(row, kState, new QTableWidgetItem(QStringLiteral("listening")));
    // An empty item is placed so identify can later set its text and tooltip.
    tblFound->setItem(row, kIdentity, new QTableWidgetItem());
    auto* identifyButton = ui::namedButton(tblFound, "cmdIdentify", QStringLiteral("Identify"));
    identifyButton->setEnabled(usable_);
    // The lambda captures the address, not the row, since a new search clears the rows; identify
    // finds the row again.
    connect(identifyButton, &QPushButton::clicked, this, [this, address] { identify(address); });
    tblFound->setCellWidget(row, kIdentify, identifyButton);
    auto* openButton = ui::namedButton(tblFound, "cmdOpen", QStringLiteral("Open"));
    openButton->setToolTip(
        QStringLiteral("Put address %1 into the main window's GPIB Address").arg(address));
    connect(openButton, &QPushButton::clicked, this, [this, address] {
        if (open_) {
            open_(QString::number(address));
        }
    });
    tblFound->setCellWidget(row, kOpen, openButton);
}

// Linear scan by the stored address. Returns -1 when no row has it, as after a new search or a bus
// change has cleared the table. Supply rows have no stored address and never match.
int FindInstrumentsWindow::rowOf(int address) const {
    for (int row = 0; row < tblFound->rowCount(); ++row) {
        const QVariant probed = tblFound->item(row, kAddress)->data(Qt::UserRole);
        if (probed.isValid() && probed.toInt() == address) {
            return row;
        }
    }
    return -1;
}

void FindInstrumentsWindow::identify(int address) {
    const int row = rowOf(address);
    // With no row, or with the bus held by a connected instrument, nothing is asked.
    if (row < 0 || !usable_) {
        return;
    }
    // The button stays off while the question is outstanding, so the same address is not asked
    // twice at once.
    tblFound->cellWidget(row, kIdentify)->setEnabled(false);
    tblFound->item(row, kIdentity)->setText(QStringLiteral("asking..."));
    auto identity = std::make_shared<instrument::Identity>();
    // The id lives in a shared pointer because the completion that erases it is built before
    // request returns it.
    auto id = std::make_shared<session::BusOwner::RequestId>(0);
    *id = owner_.request(
        nullptr,
        [identity, address](session::Exchange&) {
            *identity = instrument::identify(address);
            // Success means a reply arrived; a failure is left in identity->failure for the
            // completion.
            return identity->reply.has_value();
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, this,
        [this, identity, address, id](const session::Outcome& outcome) {
            // Removed first, so the destructor does not cancel a finished request.
            identifyRequests_.erase(*id);
            if (closing_) {
                return;
            }
            // The row is looked up again because the table may have changed while the question
            // waited.
            const int at = rowOf(address);
            if (at < 0) {
                return; // a new search has begun meanwhile
            }
            QString text;
            // Three outcomes: dropped by the owner, shown with its reason; a reply, shown as
            // given; or no reply, shown with the failure line.
            if (outcome.kind == session::Outcome::Kind::Dropped) {
                text = QStringLiteral("not asked: %1").arg(QString::fromStdString(outcome.reason));
            } else if (identity->reply) {
                text = QString::fromStdString(*identity->reply);
            } else {
                text =
                    QStringLiteral("no answer: %1")
                        .arg(QString::fromStdString(instrument::failureLine(*identity->failure)));
            }
            tblFound->item(at, kIdentity)->setText(text);
            // The full text also goes to the tooltip, as a long identity may not fit the column.
            tblFound->item(at, kIdentity)->setToolTip(text);
            // Re-enabled only if no instrument took the bus meanwhile.
            tblFound->cellWidget(at, kIdentify)->setEnabled(usable_);
            emit identified(address);
        });
    identifyRequests_.insert(*id);
}

void FindInstrumentsWindow::setBusUsable(bool usable) {
    usable_ = usable;
    // A connect while a search runs stops it through the usual cancel path, with its own reason.
    if (!usable && searching_) {
        cancelReason_ = QStringLiteral("Search stopped: an instrument was connected");
        owner_.cancel(probeRequest_, "an instrument was connected");
    }
    // Search is offered only when the bus is free and no search runs; a search still winding down
    // gets its button back from endSearch.
    cmdSearch->setEnabled(usable && !searching_);
    for (int row = 0; row < tblFound->rowCount(); ++row) {
        // A control system's rows have no address to ask.
        tblFound->cellWidget(row, kIdentify)
            ->setEnabled(usable && tblFound->item(row, kAddress)->data(Qt::UserRole).isValid());
    }
}

// Rows and found_ belong to the old bus and go at once. A running search is cancelled, and when
// its completion arrives, endSearch replaces the prompt below with the stop message.
void FindInstrumentsWindow::busChanged() {
    if (searching_) {
        cancelReason_ = QStringLiteral("Search stopped: the bus was changed");
        owner_.cancel(probeRequest_, "the bus was changed");
    }
    tblFound->setRowCount(0);
    found_.clear();
    prgSearch->setValue(0);
    showBus();
    lblState->setText(QStringLiteral("The bus was changed: Search Again to search it."));
}

void FindInstrumentsWindow::closeEvent(QCloseEvent* event) {
    // Closing counts as Cancel for the search's ending text; only the search request is cancelled
    // here.
    if (searching_) {
        cancelReason_ = QStringLiteral("Search cancelled");
        owner_.cancel(probeRequest_, "the window was closed");
    }
    QWidget::closeEvent(event);
}
