// The main window as the program has it, without the Output Monitor linked in: the monitor
// comes from its plugin file, and without it everything else works and the monitor's window
// says what is missing and where it was looked for.
#include "tests/support/UiFixture.h"
#include "ui/main/MissingPluginWindow.h"
#include "ui/main/ViewMenu.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kPluginFile = QStringLiteral("output-monitor" ORVANDEL_PLUGIN_FILE_SUFFIX);

class WindowPluginTest : public testing_support::UiFixture {
protected:
    QWidget* openMonitor() {
        choose("mnuOutputMonitor");
        QWidget* shown = window->viewMenu()->outputMonitorWindow();
        EXPECT_NE(shown, nullptr);
        return shown;
    }
    // The program's controls work: Connect, then Read Output on the simulated supply.
    void connectAndRead() {
        connectWindow();
        bus->supply().receive("VSET  12");
        bus->supply().receive("ISET  2");
        click("cmdRead");
        EXPECT_EQ(text("txtRdVoltage"), "12");
        EXPECT_EQ(text("txtRdCurrent"), "1.2");
        EXPECT_EQ(message(), "Readback complete.");
    }
    QTemporaryDir scratch;
};

TEST_F(WindowPluginTest, WithoutThePluginFolderTheProgramWorksAndTheMonitorSaysWhatIsMissing) {
    const QString absent = scratch.filePath(QStringLiteral("lib/orvandel/plugins"));
    window->viewMenu()->plugins().setFolder(absent);
    connectAndRead();
    bus->clearTranscript();

    QWidget* shown = openMonitor();
    auto* missing = qobject_cast<MissingPluginWindow*>(shown);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->windowTitle(), "Output Monitor");
    const QString explanation = missing->explanation();
    EXPECT_TRUE(explanation.contains(QDir::toNativeSeparators(absent + "/" + kPluginFile)))
        << explanation.toStdString();
    EXPECT_TRUE(explanation.contains("missing")) << explanation.toStdString();
    EXPECT_TRUE(explanation.contains("in the folder " + QDir::toNativeSeparators(absent)))
        << explanation.toStdString();
    EXPECT_TRUE(bus->writes().empty()); // the stand-in sends nothing

    // The rest goes on: the panel reads, the other added windows open, Disconnect works.
    click("cmdRead");
    EXPECT_EQ(text("txtRdVoltage"), "12");
    choose("mnuBusTrace");
    EXPECT_NE(window->viewMenu()->busTraceWindow(), nullptr);
    click("cmdConnect");
    EXPECT_FALSE(window->isConnected());
}

TEST_F(WindowPluginTest, WithoutThePluginFolderRemoteControlSaysWhatIsMissing) {
    const QString absent = scratch.filePath(QStringLiteral("lib/orvandel/plugins"));
    window->viewMenu()->plugins().setFolder(absent);
    connectAndRead();

    choose("mnuRemoteControl");
    EXPECT_EQ(window->viewMenu()->remoteControlWindow(), nullptr);
    MissingPluginWindow* missing = nullptr;
    for (QWidget* shown : QApplication::topLevelWidgets()) {
        if (auto* standIn = qobject_cast<MissingPluginWindow*>(shown);
            standIn != nullptr && standIn->isVisible()) {
            missing = standIn;
        }
    }
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->windowTitle(), "Remote Control");
    const QString explanation = missing->explanation();
    EXPECT_TRUE(explanation.contains(
        QDir::toNativeSeparators(absent + "/remote-control" ORVANDEL_PLUGIN_FILE_SUFFIX)))
        << explanation.toStdString();
    EXPECT_TRUE(explanation.contains("missing")) << explanation.toStdString();

    // The panel goes on, and disconnecting with no endpoint made is no fault.
    click("cmdRead");
    EXPECT_EQ(text("txtRdVoltage"), "12");
    click("cmdConnect");
    EXPECT_FALSE(window->isConnected());
}

TEST_F(WindowPluginTest, AFileThatDoesNotLoadIsNamedWithTheReason) {
    ASSERT_TRUE(QDir().mkpath(scratch.path()));
    QFile notAPlugin(scratch.filePath(kPluginFile));
    ASSERT_TRUE(notAPlugin.open(QIODevice::WriteOnly));
    notAPlugin.write("not a plugin\n");
    notAPlugin.close();
    window->viewMenu()->plugins().setFolder(scratch.path());
    connectAndRead();

    auto* missing = qobject_cast<MissingPluginWindow*>(openMonitor());
    ASSERT_NE(missing, nullptr);
    const QString explanation = missing->explanation();
    EXPECT_TRUE(explanation.contains(QDir::toNativeSeparators(notAPlugin.fileName()) +
                                     " could not be loaded: "))
        << explanation.toStdString();
}

TEST_F(WindowPluginTest, ThePluginBesideTheProgramMonitorsTheProgramsInstrument) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "on Windows the plugin imports from orvandel.exe itself, not from a test";
#endif
    // The test program lies in build/tests, as the program in build/app: the plugin folder of
    // the build tree is found the same way.
    EXPECT_TRUE(QFile::exists(window->viewMenu()->plugins().folder() + "/" + kPluginFile));
    connectAndRead();
    bus->clearTranscript();

    QWidget* monitor = openMonitor();
    EXPECT_EQ(qobject_cast<MissingPluginWindow*>(monitor), nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->windowTitle(), "Output Monitor");
    monitor->findChild<QPushButton*>("cmdStart")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bus->writes().size() >= 2; }, 5000));
    monitor->findChild<QPushButton*>("cmdStop")->click();
    // The plugin reads through the program's own instrument and bus.
    ASSERT_GE(bus->writes().size(), 2u);
    EXPECT_EQ(bus->writes()[0], "VOUT? ");
    EXPECT_EQ(bus->writes()[1], "IOUT? ");

    // Disconnecting stops it, as it stops the monitor linked in.
    click("cmdConnect");
    EXPECT_FALSE(monitor->findChild<QPushButton*>("cmdStart")->isEnabled());
}

} // namespace
