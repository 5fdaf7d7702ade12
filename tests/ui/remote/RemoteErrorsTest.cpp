#include "sequence/SequenceRunner.h"
#include "session/BusOwner.h"
#include "tests/ui/remote/RemoteFixture.h"

#include <QCoreApplication>

#include <memory>

using testing_support::RemoteClient;

namespace {

// The instrument's error register clears when read: a script's error must reach the script,
// and nobody else's error must reach it, whoever uses the bus in between.
class RemoteErrorsTest : public testing_support::RemoteFixture {
protected:
    void setOutput(const char* volts, const char* amps) {
        type("txtWrtVoltage", QString::fromLatin1(volts));
        type("txtWrtCurrent", QString::fromLatin1(amps));
        click("cmdWrite");
    }
    // A sequence on the bus owner the endpoint uses, on a clock the test moves.
    void startSequence(const std::vector<sequence::Step>& steps) {
        runner = std::make_unique<SequenceRunner>(session::BusOwner::instance());
        runner->setSession(window->session());
        runner->setClock([this] { return micros; });
        QObject::connect(runner.get(), &SequenceRunner::finished,
                         [this](const QString& why) { endedWith = why; });
        QObject::connect(runner.get(), &SequenceRunner::stepStarted,
                         [this](const SequenceRunner::StepStart&) { ++stepsApplied; });
        QString problem;
        ASSERT_TRUE(runner->run(steps, 1, SequenceRunner::AtEnd::Keep, problem))
            << problem.toStdString();
        RemoteClient::pump(50);
    }
    void at(double seconds) {
        micros = static_cast<std::int64_t>(seconds * 1e6 + 0.5);
        runner->poke();
        RemoteClient::pump(50);
    }
    void TearDown() override {
        runner.reset();
        RemoteFixture::TearDown();
    }

    std::unique_ptr<SequenceRunner> runner;
    std::int64_t micros = 0;
    QString endedWith;
    int stepsApplied = 0;
};

} // namespace

TEST_F(RemoteErrorsTest, ThePanelAndAScriptEachReadTheirOwnErrors) {
    connectWindow();
    auto script = client();
    // The script's setting fails, then the panel sets valid values before the script asks.
    script->send("VSET 99\n");
    ASSERT_TRUE(waitForWrite("VSET 99"));
    setOutput("5", "1");
    EXPECT_EQ(title(), "Command Result");
    EXPECT_EQ(message(), "Voltage and Current set.");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 5");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 0");

    // The panel's setting fails, then the script asks.
    setOutput("99", "1");
    EXPECT_EQ(title(), "Power Supply Error");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 0");
}

TEST_F(RemoteErrorsTest, ASequenceAndAScriptEachReadTheirOwnErrors) {
    connectWindow();
    auto script = client();
    // The script's setting fails between two steps: the run goes on, the script learns it.
    startSequence({{5, 1, 1.0, false}, {6, 1, 1.0, false}});
    RemoteClient::pumpUntil([this] { return stepsApplied == 1; });
    script->send("VSET 99\n");
    ASSERT_TRUE(waitForWrite("VSET 99"));
    at(1.0);
    RemoteClient::pumpUntil([this] { return stepsApplied == 2 || !endedWith.isEmpty(); });
    at(2.0);
    EXPECT_EQ(endedWith, "finished");
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 5");

    // A step fails (beyond the soft limit the script set): the run stops with its own error,
    // and the script's error register reads clear.
    script->send("VMAX 10\n");
    ASSERT_TRUE(waitForWrite("VMAX 10"));
    micros = 0;
    endedWith.clear();
    startSequence({{20, 1, 1.0, false}});
    RemoteClient::pumpUntil([this] { return !endedWith.isEmpty(); });
    EXPECT_TRUE(endedWith.contains("instrument error 6")) << endedWith.toStdString();
    EXPECT_EQ(script->ask("ERR?\n"), "ERR 0");
}

TEST_F(RemoteErrorsTest, AKeptErrorBelongsToItsClientOnly) {
    connectWindow();
    {
        auto leaving = client();
        leaving->send("VSET 99\n");
        ASSERT_TRUE(waitForWrite("VSET 99"));
        leaving->socket.disconnectFromHost();
        RemoteClient::pumpUntil([this] { return server().client().isEmpty(); });
    }
    auto next = client();
    bus->clearTranscript();
    EXPECT_EQ(next->ask("ERR?\n"), "ERR 0");
    EXPECT_EQ(bus->writes(), std::vector<std::string>{"ERR?"}); // asked of the instrument
}
