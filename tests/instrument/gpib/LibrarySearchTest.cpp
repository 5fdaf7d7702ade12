// Run by CTest with LD_LIBRARY_PATH naming a folder of stand-in driver libraries, one case per
// folder: the usual names are looked up exactly as listed, through the system's search.
#include "instrument/gpib/LibraryBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string libraryPath() {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    return path ? path : "";
}

} // namespace

// The folder holds libgpib.so.0.so and libgpib.so, but no file of a usual name.
TEST(LibrarySearch, VariantsOfTheUsualNamesAreNotLoaded) {
    ASSERT_NE(libraryPath().find("search-variants"), std::string::npos) << libraryPath();
    const gpib::LoadedDriver driver = gpib::loadDriverLibrary("");
    EXPECT_EQ(driver.backend, nullptr) << driver.description;
    EXPECT_TRUE(driver.messages.empty()); // a library that is simply absent is no news
}

// The folder holds libgpib.so.0 itself.
TEST(LibrarySearch, TheUsualNameIsFoundOnTheLibraryPath) {
    ASSERT_NE(libraryPath().find("search-exact"), std::string::npos) << libraryPath();
    const gpib::LoadedDriver driver = gpib::loadDriverLibrary("");
    ASSERT_NE(driver.backend, nullptr);
    EXPECT_EQ(driver.description.rfind(libraryPath() + "/libgpib.so.0, results through", 0), 0u)
        << driver.description;
}
