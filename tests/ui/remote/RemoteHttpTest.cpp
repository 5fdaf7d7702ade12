#include "session/BusOwner.h"
#include "tests/ui/remote/RemoteFixture.h"

#include <QProcess>
#include <QStandardPaths>

#include <vector>

using testing_support::RemoteClient;

namespace {

// A web page open on this machine can make the browser send a request to a loopback port:
// nothing of such a request may reach the instrument.
class RemoteHttpTest : public testing_support::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        QObject::connect(&server(), &RemoteServer::exchanged,
                         [this](const RemoteServer::LogEntry& entry) { logged.push_back(entry); });
    }
    std::vector<RemoteServer::LogEntry> logged;
};

const QString kRefused =
    QStringLiteral("ERROR: HTTP request refused: this endpoint takes instrument lines only");

} // namespace

TEST_F(RemoteHttpTest, AnHttpClientPostingInstrumentLinesSendsNothing) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        GTEST_SKIP() << "curl is not installed (make deps installs it)";
    }
    connectWindow();
    QProcess http;
    // As a page's fetch() would post it; the endpoint's answer is no HTTP, so it is taken as
    // a bare body (HTTP/0.9) to show what the client got.
    http.start(curl,
               {QStringLiteral("--silent"), QStringLiteral("--show-error"),
                QStringLiteral("--http0.9"), QStringLiteral("--max-time"), QStringLiteral("5"),
                QStringLiteral("--header"), QStringLiteral("Origin: http://example.com"),
                QStringLiteral("--header"), QStringLiteral("Content-Type: text/plain"),
                QStringLiteral("--data-binary"), QStringLiteral("VSET 7\nOUT 1\n"),
                QStringLiteral("http://127.0.0.1:%1/").arg(server().port())});
    ASSERT_TRUE(http.waitForStarted());
    RemoteClient::pumpUntil([&] { return http.state() == QProcess::NotRunning; }, 10000);
    ASSERT_EQ(http.state(), QProcess::NotRunning);
    RemoteClient::pump(100);
    EXPECT_TRUE(bus->transcript().empty()); // not one driver call
    EXPECT_EQ(QString::fromUtf8(http.readAllStandardOutput()), kRefused + QLatin1Char('\n'));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].line, "POST / HTTP/1.1");
    EXPECT_EQ(logged[0].reply, kRefused);
    EXPECT_EQ(session::BusOwner::instance().waitingCount(), 0u);
}

TEST_F(RemoteHttpTest, AnyLineOfAnHttpFormRefusesTheWholeBurst) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a request line", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
        {"another method and version", "OPTIONS * HTTP/1.0\n"},
        {"a request line cut off", "PUT /x HTTP/1.1"},
        {"a header after instrument lines", "VSET 7\nOUT 1\nOrigin: http://example.com\n"},
        {"a header still coming", "VSET 7\nContent-Type: te"},
        {"a header without a blank", "OUT 1\nhost:127.0.0.1\n"},
    };
    connectWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus->clearTranscript();
        auto script = client();
        script->send(c.bytes);
        EXPECT_EQ(script->nextLine(), kRefused);
        EXPECT_TRUE(script->closedByTheEndpoint());
        RemoteClient::pump(50);
        EXPECT_TRUE(bus->transcript().empty());
    }
    // A header form arriving later ends the client too; what it sent before was its own.
    auto script = client();
    EXPECT_EQ(script->ask("VSET?\n"), "VSET 0.000");
    bus->clearTranscript();
    script->send("Host: 127.0.0.1\nOUT 1\n");
    EXPECT_EQ(script->nextLine(), kRefused);
    RemoteClient::pump(50);
    EXPECT_TRUE(bus->transcript().empty());
}
