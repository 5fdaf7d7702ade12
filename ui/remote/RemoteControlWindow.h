#pragma once

#include "remote/RemoteServer.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QSpinBox;

// View > Remote Control: switches the loopback endpoint on and off, sets its port, and shows
// whether it listens (or why not), the client, how many lines it sent and the last exchanges.
class RemoteControlWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kShownExchanges = 200;

    explicit RemoteControlWindow(RemoteServer& server, QWidget* parent = nullptr);

    // Switches listening on at the port in the field; false with the reason shown.
    bool switchOn();
    void switchOff();

private:
    void showState();
    void addExchange(const RemoteServer::LogEntry& entry);

    RemoteServer& server_;
    QCheckBox* listen_;
    QSpinBox* port_;
    QLabel* status_;
    QLabel* client_;
    QLabel* lines_;
    QListWidget* exchanges_;
    QString problem_;
};
