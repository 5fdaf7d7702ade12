#pragma once

#include "remote/RemoteServer.h"
#include "tests/support/UiFixture.h"
#include "ui/main/ViewMenu.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace testing_support {

// A script on this machine: a plain TCP client of the remote endpoint.
class RemoteClient {
public:
    explicit RemoteClient(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Connected, or already served and closed (a client turned away).
        pumpUntil([this] {
            return socket.state() != QAbstractSocket::HostLookupState &&
                   socket.state() != QAbstractSocket::ConnectingState;
        });
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }
    // The next line from the endpoint, without its LF; empty when none came in time.
    QString nextLine() {
        pumpUntil([this] { return socket.canReadLine(); });
        return socket.canReadLine() ? QString::fromUtf8(socket.readLine()).chopped(1) : QString();
    }
    QString ask(const QByteArray& line) {
        send(line);
        return nextLine();
    }
    bool closedByTheEndpoint() {
        pumpUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
        return socket.state() == QAbstractSocket::UnconnectedState;
    }
    // Runs the event loop (the panel serves the endpoint on it) until `done` or 3 s pass.
    static void pumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    static void pump(int milliseconds) {
        pumpUntil([] { return false; }, milliseconds);
    }

    QTcpSocket socket;
};

// The main window on the simulated bus with its remote endpoint listening on a free port.
class RemoteFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        QString problem;
        ASSERT_TRUE(server().listen(0, problem)) << problem.toStdString();
    }
    RemoteServer& server() { return window->viewMenu()->remoteServer(); }
    std::unique_ptr<RemoteClient> client() {
        return std::make_unique<RemoteClient>(server().port());
    }
    // Serves the endpoint until `message` has been written to the instrument.
    bool waitForWrite(const std::string& message) {
        const auto written = [&] {
            const std::vector<std::string> writes = bus->writes();
            return std::find(writes.begin(), writes.end(), message) != writes.end();
        };
        RemoteClient::pumpUntil(written);
        return written();
    }
};

} // namespace testing_support
