// Windows only: where the driver library is looked for.
#include "instrument/TraceFile.h"
#include "instrument/gpib/LibraryBackend.h"
#include "instrument/gpib/SharedLibrary.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder holding ni4882.dll and gpib-32.dll stand-ins, made the current folder for the test.
class CurrentFolderWithDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("orvandel-current-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder);
        fs::copy_file(FAKE_PER_THREAD_DRIVER, folder / "ni4882.dll",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(FAKE_CLASSIC_DRIVER, folder / "gpib-32.dll",
                      fs::copy_options::overwrite_existing);
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder;
    fs::path previous;
};

} // namespace

TEST_F(CurrentFolderWithDrivers, TheUsualNamesAreNotTakenFromTheCurrentFolder) {
    const gpib::LoadedDriver driver = gpib::loadDriverLibrary("");
    EXPECT_EQ(driver.backend, nullptr) << driver.description;
}

TEST_F(CurrentFolderWithDrivers, ANamedFileIsLoadedExactly) {
    // First, while no stand-in is loaded (the system would hand out a loaded one by its name):
    // a bare name is only looked for where the system keeps libraries, and no suffix is
    // added ("ni4882" is not "ni4882.dll").
    EXPECT_EQ(gpib::loadDriverLibrary("ni4882.dll").backend, nullptr);
    EXPECT_EQ(gpib::loadDriverLibrary((folder / "ni4882").string()).backend, nullptr);

    const gpib::LoadedDriver perThread = gpib::loadDriverLibrary((folder / "ni4882.dll").string());
    ASSERT_NE(perThread.backend, nullptr);
    EXPECT_NE(perThread.description.find("ni4882.dll, results through ThreadIbsta/ThreadIberr/"
                                         "ThreadIbcntl"),
              std::string::npos)
        << perThread.description;

    const gpib::LoadedDriver registering =
        gpib::loadDriverLibrary((folder / "gpib-32.dll").string());
    ASSERT_NE(registering.backend, nullptr);
    EXPECT_TRUE(registering.backend->needsRegistration());
}

TEST_F(CurrentFolderWithDrivers, ARelativePathNamesAFileToo) {
    EXPECT_NE(gpib::loadDriverLibrary(".\\gpib-32.dll").backend, nullptr);
}

TEST_F(CurrentFolderWithDrivers, ADriversImportsAreNeverTakenFromTheCurrentFolder) {
    gpib::SharedLibrary::limitSystemSearch(); // as the program does at start
    const fs::path own = folder / "driver";
    fs::create_directories(own);
    fs::copy_file(FAKE_NEEDS_DEPENDENCY_DRIVER, own / "needsdep.dll");
    fs::copy_file(FAKE_DEPENDENCY, folder / "gpibhelper.dll"); // planted in the current folder
    EXPECT_EQ(gpib::loadDriverLibrary((own / "needsdep.dll").string()).backend, nullptr);
    // Beside the driver, in its own folder, the import is found.
    fs::copy_file(FAKE_DEPENDENCY, own / "gpibhelper.dll");
    EXPECT_NE(gpib::loadDriverLibrary((own / "needsdep.dll").string()).backend, nullptr);
}

namespace {
std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
} // namespace

TEST(NonAsciiFolders, ADriverLibraryAndATraceFileThere) {
    const fs::path place = fs::temp_directory_path() / fs::path(u8"orvandel-Prüfstand-Ωμ");
    fs::create_directories(place);
    fs::copy_file(FAKE_PER_THREAD_DRIVER, place / "ni4882.dll",
                  fs::copy_options::overwrite_existing);
    const gpib::LoadedDriver driver = gpib::loadDriverLibrary(utf8Of(place / "ni4882.dll"));
    ASSERT_NE(driver.backend, nullptr) << driver.description;
    EXPECT_NE(driver.description.find("Pr\xC3\xBC"
                                      "fstand-\xCE\xA9\xCE\xBC"),
              std::string::npos)
        << driver.description;

    std::string error;
    auto trace = instrument::TraceFile::open(utf8Of(place / "trace.txt"), error);
    ASSERT_NE(trace, nullptr) << error;
    gpib::trace::Record record;
    record.sequence = 1;
    trace->record(record);
    trace.reset();
    EXPECT_GT(fs::file_size(place / "trace.txt"), 0u);
    std::error_code ignored;
    fs::remove_all(place, ignored);
}
