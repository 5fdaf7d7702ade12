/*
 * Tests the About dialog and the code that starts a system information program, using fake
 * platform services. FakeServices hands the code under test a FakeRegistry and answers file,
 * search-path and start requests from lists the tests fill, recording every start attempt. The
 * SystemInformation fixture installs these services before each test and, on teardown, checks that
 * every registry key opened was closed again. The tests cover reading string and number values,
 * the two registry places a program can be named in, the search-path fallback used when there is
 * no registry, and the single message shown when nothing can be started.
 */
#include "tests/support/UiFixture.h"
#include "ui/dialogs/frmAbout.h"
#include "ui/dialogs/platform/PlatformServices.h"
#include "ui/dialogs/platform/SystemInformation.h"

#include <QFrame>
#include <QKeyEvent>

#include <cstring>
#include <map>

namespace {

// A registry of string and number values, recording which keys are still open.
class FakeRegistry final : public sysinfo::SystemRegistry {
public:
    // One stored value: its type tag and its bytes exactly as query copies them out, so a string
    // can carry a terminating zero or not.
    struct Value {
        unsigned long type;
        std::string data; // the raw bytes the registry returns
    };

    bool exists() const override { return present; }
    long open(sysinfo::RegistryKey root, const std::string& path, unsigned long access,
              sysinfo::RegistryKey& key) override {
        // Every access mask asked for is kept, even for keys that turn out missing, so a test can
        // check all of them.
        accesses.push_back(access);
        // Only paths a test has filled, under the local-machine root, exist; anything else reports
        // kNotFound.
        if (root != sysinfo::kLocalMachine || keys.count(path) == 0) {
            return sysinfo::kNotFound;
        }
        // Handles count up from 1, so each successful open gets a new key, which openKeys maps
        // back to its path until close.
        key = ++lastHandle;
        openKeys[key] = path;
        return 0;
    }
    long query(sysinfo::RegistryKey key, const std::string& name, unsigned long& type,
               unsigned char* data, unsigned long& size) override {
        // The size the caller offers is recorded before it is overwritten with the value's length.
        querySizes.push_back(size);
        // at throws for a handle that was never opened or is already closed, so a query on one
        // fails the test.
        const auto& values = keys[openKeys.at(key)];
        const auto found = values.find(name);
        if (found == values.end()) {
            return sysinfo::kNotFound;
        }
        type = found->second.type;
        // The bytes are copied as stored, embedded zeros included, and size reports the stored
        // length.
        std::memcpy(data, found->second.data.data(), found->second.data.size());
        size = static_cast<unsigned long>(found->second.data.size());
        return 0;
    }
    long close(sysinfo::RegistryKey key) override {
        // Erasing marks the key closed; TearDown expects this map to be empty.
        openKeys.erase(key);
        return 0;
    }

    // Values by name under each key path; a path absent here cannot be opened.
    std::map<std::string, std::map<std::string, Value>> keys;
    std::map<sysinfo::RegistryKey, std::string> openKeys;
    std::vector<unsigned long> accesses;
    std::vector<unsigned long> querySizes;
    sysinfo::RegistryKey lastHandle = 0;
    bool present = true; // false: a system without a registry
};

class FakeServices final : public sysinfo::PlatformServices {
public:
    sysinfo::SystemRegistry& registry() override { return fakeRegistry; }
    // A path exists only if a test added it to files.
    bool fileExists(const QString& path) override { return files.contains(path); }
    bool startProgram(const QString& program) override {
        // Failed attempts are recorded too, so tests can see everything that was tried.
        started << program;
        return startable.contains(program);
    }
    QString findProgram(const QString& name) override {
        // A name on the search path resolves to /usr/bin plus the name; any other name gives a
        // null QString.
        return onPath.contains(name) ? "/usr/bin/" + name : QString();
    }

    FakeRegistry fakeRegistry;
    QStringList files, startable, onPath, started;
};

const std::string kInfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
const std::string kLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
const QString kUnavailable = "System Information Is Unavailable At This Time";

} // namespace

// Built on BusFixture rather than UiFixture because these tests call the sysinfo functions
// directly instead of choosing menu commands.
class SystemInformation : public testing_support::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        sysinfo::installPlatformServices(services);
    }
    void TearDown() override {
        EXPECT_TRUE(services->fakeRegistry.openKeys.empty()); // closed on every path
        // Uninstalled before the base teardown so no later test runs with these fakes.
        sysinfo::installPlatformServices(nullptr);
        BusFixture::TearDown();
    }
    FakeRegistry& registry() { return services->fakeRegistry; }
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

TEST_F(SystemInformation, GetKeyValueReadsStringsAndNumbers) {
    registry().keys[kInfoKey] = {
        {"PATH", {sysinfo::kStringValue, std::string("C:\\Tools\\msinfo32.exe\0", 22)}},
        {"RAW", {sysinfo::kStringValue, "no terminator"}},
        {"COUNT", {sysinfo::kNumberValue, std::string("\x05\x01\x00\x00", 4)}},
        {"BLOB", {3, "\x01\x02"}},
    };
    std::string text = "before";
    EXPECT_TRUE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kInfoKey, "PATH", text));
    EXPECT_EQ(text, "C:\\Tools\\msinfo32.exe");
    EXPECT_TRUE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kInfoKey, "RAW", text));
    EXPECT_EQ(text, "no terminator");
    EXPECT_TRUE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kInfoKey, "COUNT", text));
    EXPECT_EQ(text, "261");
    text = "kept";
    // A value of another type is found, so the call returns true, but the text is left as it was.
    EXPECT_TRUE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kInfoKey, "BLOB", text));
    EXPECT_EQ(text, "kept");
    // A missing value, or a key that cannot be opened, returns false and empties the text.
    EXPECT_FALSE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kInfoKey, "MISSING", text));
    EXPECT_EQ(text, "");
    text = "x";
    EXPECT_FALSE(sysinfo::GetKeyValue(sysinfo::kLocalMachine, kLocationKey, "MSINFO", text));
    EXPECT_EQ(text, "");
    // Every open, the failed one on kLocationKey included, asked for the same access mask, and
    // every query offered a 1024-byte buffer.
    for (const unsigned long access : registry().accesses) {
        EXPECT_EQ(access, 0x2003Fu);
    }
    for (const unsigned long size : registry().querySizes) {
        EXPECT_EQ(size, 1024u);
    }
}

TEST_F(SystemInformation, StartsTheProgramTheRegistryNames) {
    registry().keys[kInfoKey] = {{"PATH", {sysinfo::kStringValue, "C:\\msinfo32.exe"}}};
    services->startable << "C:\\msinfo32.exe";
    // With the program named under kInfoKey and startable, it is started and no message is shown.
    sysinfo::StartSysInfo();
    EXPECT_EQ(services->started, QStringList{"C:\\msinfo32.exe"});
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(SystemInformation, SecondKeyNeedsTheFileInItsFolder) {
    registry().keys[kLocationKey] = {{"MSINFO", {sysinfo::kStringValue, "C:\\Info"}}};
    // a tool on the search path is no stand-in for what the registry names
    services->onPath << "msinfo32"
                     << "hardinfo";
    services->startable << "/usr/bin/msinfo32"
                        << "/usr/bin/hardinfo";
    // While a registry exists, the folder named under kLocationKey is used only if MSINFO32.EXE is
    // in it, and the search-path tools are not tried.
    sysinfo::StartSysInfo(); // no file there
    EXPECT_FALSE(services->started.contains("/usr/bin/msinfo32"));
    EXPECT_FALSE(services->started.contains("/usr/bin/hardinfo"));
    ASSERT_EQ(prompt->texts(), std::vector<std::string>{kUnavailable.toStdString()});

    // Folder and file name are joined with a backslash.
    services->files << "C:\\Info\\MSINFO32.EXE";
    services->startable << "C:\\Info\\MSINFO32.EXE";
    services->started.clear();
    sysinfo::StartSysInfo();
    EXPECT_EQ(services->started, QStringList{"C:\\Info\\MSINFO32.EXE"});
    // Still only the message from the first call.
    EXPECT_EQ(prompt->asked.size(), 1u);
}

TEST_F(SystemInformation, FailuresEndInOneMessage) {
    // neither value, nothing on the search path
    sysinfo::StartSysInfo();
    // Registry present but empty and nothing on the path: exactly one message, with only an OK
    // button.
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text, kUnavailable.toStdString());
    EXPECT_EQ(prompt->asked[0].buttons, orvandel::PromptButtons::Ok);

    // the registered program cannot be started
    registry().keys[kInfoKey] = {{"PATH", {sysinfo::kStringValue, "C:\\gone.exe"}}};
    // A named program that fails to start ends in the same message.
    sysinfo::StartSysInfo();
    EXPECT_EQ(prompt->asked.size(), 2u);

    // a value of another type counts as found: its (empty) text is tried, not the search path
    registry().keys[kInfoKey] = {{"PATH", {3, "\x01"}}};
    services->onPath << "hardinfo";
    services->startable << "/usr/bin/hardinfo";
    services->started.clear();
    sysinfo::StartSysInfo();
    // The program tried is a null QString, which is not startable, so a third message follows.
    EXPECT_EQ(services->started, QStringList{QString()});
    EXPECT_EQ(prompt->asked.size(), 3u);
}

TEST_F(SystemInformation, WithoutARegistryTheFirstToolOnTheSearchPathIsStarted) {
    // exists now reports no registry, so the search path is used instead.
    registry().present = false;
    services->onPath << "msinfo32"
                     << "kinfocenter"
                     << "hardinfo";
    services->startable << "/usr/bin/msinfo32"
                        << "/usr/bin/hardinfo";
    sysinfo::StartSysInfo();
    // Nothing else was attempted, not even kinfocenter, which is on the path.
    EXPECT_EQ(services->started, QStringList{"/usr/bin/hardinfo"});
    EXPECT_TRUE(prompt->asked.empty());

    services->onPath = QStringList{"msinfo32"}; // not among the tools looked for here
    services->started.clear();
    sysinfo::StartSysInfo();
    EXPECT_FALSE(services->started.contains("/usr/bin/msinfo32"));
    // With none of the tools it looks for on the path, the same unavailable message is shown.
    EXPECT_EQ(prompt->texts(), std::vector<std::string>{kUnavailable.toStdString()});
}

using AboutDialog = testing_support::UiFixture;

TEST_F(AboutDialog, ShowsTheVersionAndClosesWithEscapeOrEnter) {
    // The whole dialog check runs once for each key on a freshly opened About box.
    for (const int key : {Qt::Key_Escape, Qt::Key_Return}) {
        onModal<frmAbout>(
            [&] { choose("mnuAbout"); },
            [&](frmAbout* dialog) {
                EXPECT_EQ(dialog->windowTitle(), "About");
                EXPECT_EQ(dialog->findChild<QLabel*>("lblVersion")->text(), "Version 1.0.0");
                EXPECT_EQ(dialog->findChild<QLabel*>("lblTitle")->text(), "Orvandel");
                // the etched line: white directly under grey, no gap between
                const QRect grey = dialog->findChild<QFrame*>("Line1")->geometry();
                const QRect white = dialog->findChild<QFrame*>("Line1Highlight")->geometry();
                EXPECT_EQ(white.top(), grey.bottom() + 1);
                // The highlight line is 2 pixels tall.
                EXPECT_EQ(white.height(), 2);
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                // Either key alone closes the dialog.
                QApplication::sendEvent(dialog, &press);
                EXPECT_FALSE(dialog->isVisible());
            });
    }
    // Showing the About box sends nothing to the supply.
    EXPECT_TRUE(bus->transcript().empty());
}
