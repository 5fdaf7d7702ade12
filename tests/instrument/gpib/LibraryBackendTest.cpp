/*
 * Loads fake driver libraries built beside the test through loadDriverLibrary and drives a supply
 * object over them, checking the results, counts and operator messages for each way a library can
 * report its status. install loads the library twice: once as the installed backend and once as a
 * plain SharedLibrary handle. Through that second handle, fake() resolves the fake_* steering
 * calls, which set listeners, queue a failure or read the last write and the call count; the tests
 * rely on both handles reaching the same fake state. The fake answers a query "NAME?" with "NAME
 * 1" and "ID?" with "ID FAKE DRIVER", which is why most numeric results below are 1. Bus searches
 * go through ibln, one call per address, when a library offers it.
 */
#include "instrument/gpib/LibraryBackend.h"
#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/SharedLibrary.h"
#include "instrument/operator/ProgramEnd.h"
#include "tests/support/OperatorFixture.h"
#include "tests/support/SearchAll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using testing_support::ProgramEnded;

// The fake driver libraries are built beside this test; their paths come from the build.
class LibraryBackendTest : public testing_support::OperatorFixture {
protected:
    // Loads a fake library through the backend and installs it.
    void install(const char* path) {
        // A usable library comes back with a backend and no messages; any message here means the
        // fake did not load as built.
        gpib::LoadedDriver driver = gpib::loadDriverLibrary(path);
        ASSERT_NE(driver.backend, nullptr);
        EXPECT_TRUE(driver.messages.empty());
        gpib::installBackend(driver.backend);
        // Keeps the start-up line so tests can check which result source the loader chose.
        description = driver.description;
        std::string error;
        steering = gpib::SharedLibrary::load(path, error);
        ASSERT_NE(steering, nullptr) << error;
    }

    template <typename Function> Function fake(const char* name) {
        // The caller must name the exact signature of the fake's export; a wrong Function type is
        // not caught here.
        return reinterpret_cast<Function>(steering->resolve(name));
    }

    std::unique_ptr<gpib::SharedLibrary> steering; // the same library, for its fake_* calls
    std::string description;                       // what the program prints at start
};

TEST_F(LibraryBackendTest, DrivesTheInstrumentThroughAPerThreadStatusLibrary) {
    install(FAKE_PER_THREAD_DRIVER);
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.MaxVoltage(), 1.0);
    EXPECT_EQ(supply.VSET("12.5"), 1.0);
    // The supply puts two spaces between the command and its argument; the fake keeps the bytes it
    // was sent verbatim.
    EXPECT_STREQ(fake<const char* (*)()>("fake_last_write")(), "VSET  12.5");
    // The fake's reply "ID FAKE DRIVER\r\n" comes back without its leading command name and
    // trailing newline.
    EXPECT_EQ(supply.ID(), " FAKE DRIVER\r");

    // Only the next write fails; the status is 0x8100, so the box below shows &H8100 with both bit
    // names.
    fake<void (*)(int, int)>("fake_fail_next_write")(gpib::kERR | gpib::kCMPL, gpib::kENOL);
    EXPECT_EQ(supply.OUT(1), -1);
    // The box lists status in hex with the names of its set bits, the error name with its text,
    // and the count.
    EXPECT_EQ(prompt->texts(), (std::vector<std::string>{
                                   "Error Sending Command to Power Supply.\r\nibsta = &H8100 "
                                   "< ERR CMPL>\r\niberr = ENOL <No Listener>\r\nibcnt = 0x0"}));
}

TEST_F(LibraryBackendTest, NewerInterfaceWithSizeCountsAndAnIntCount) {
    install(FAKE_SIZE_COUNT_DRIVER);
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.AUXA(1), 1);
    EXPECT_STREQ(fake<const char* (*)()>("fake_last_write")(), "AUXA  1");
    // "AUXA  1" is 7 bytes, so a size_t count passed in and an int ThreadIbcnt read back still
    // give the true count.
    EXPECT_EQ(gpib::lastCount(), 7);
    EXPECT_EQ(supply.STS(), int16_t{1});
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(LibraryBackendTest, DriverWithOnlyExportedResultVariables) {
    install(FAKE_VARIABLES_DRIVER);
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.ID(), " FAKE DRIVER\r");
    // The last call was the read of "ID FAKE DRIVER\r\n", 16 bytes, taken here from the exported
    // ibcntl variable.
    EXPECT_EQ(gpib::lastCount(), 16);
    fake<void (*)(int, int)>("fake_fail_next_write")(gpib::kERR | gpib::kCMPL, gpib::kENOL);
    EXPECT_EQ(supply.TRG(), -1);
    ASSERT_EQ(prompt->asked.size(), 1u);
    // The error still reaches the operator when it is read from the exported iberr variable and
    // not from a function.
    EXPECT_NE(prompt->asked[0].text.find("iberr = ENOL <No Listener>"), std::string::npos);
}

TEST_F(LibraryBackendTest, RefusesAnAddressBeyondTheBusBeforeTheDriverSeesIt) {
    install(FAKE_PER_THREAD_DRIVER);
    const int callsBefore = fake<int (*)()>("fake_calls")();
    // Primary addresses run from 0 to 30, so 31 is refused and the fake's call count does not
    // move.
    EXPECT_EQ(supply().Connect(31), -1);
    EXPECT_EQ(fake<int (*)()>("fake_calls")(), callsBefore);
    ASSERT_EQ(prompt->asked.size(), 1u);
    // The refusal is reported as if the driver had answered: ERR alone (&H8000), EARG, and a count
    // of 0.
    EXPECT_EQ(prompt->asked[0].text, "Error opening device.\r\nibsta = &H8000 < ERR>\r\n"
                                     "iberr = EARG <Invalid argument>\r\nibcnt = 0x0");
}

TEST_F(LibraryBackendTest, AnObjectWhoseOpenFailedLeavesTheBoardAndOtherDevicesAlone) {
    // Descriptor 0 is the board itself: an added window whose open failed takes nothing
    // off-line, and the first window's supply goes on answering.
    install(FAKE_PER_THREAD_DRIVER);
    Kelvane& first = supply();
    ASSERT_EQ(first.Connect(2), 1);
    // Built with the clean-up that only touches a device it opened, so an object whose open failed
    // has nothing to take off-line.
    auto added = std::make_unique<GpibKelvane>(Kelvane::CleanUp::OnlyAnOpenedDevice);
    EXPECT_EQ(added->Connect(31), -1);
    prompt->asked.clear();
    const int callsBefore = fake<int (*)()>("fake_calls")();
    // Destroying the object must not call ibonl on descriptor 0; in the fake, that would take the
    // board off-line and cut the first supply off.
    added.reset();
    EXPECT_EQ(fake<int (*)()>("fake_calls")(), callsBefore) << "the closed window sent something";
    EXPECT_EQ(first.ID(), " FAKE DRIVER\r");
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(LibraryBackendTest, AddressesZeroAndThirtyReachTheDriver) {
    install(FAKE_PER_THREAD_DRIVER);
    for (const int pad : {0, 30}) {
        const int callsBefore = fake<int (*)()>("fake_calls")();
        // Both ends of the address range reach the driver, each in exactly one call.
        EXPECT_GT(gpib::ibdev(0, pad, 0, 13, 1, 0), 0) << pad;
        EXPECT_EQ(fake<int (*)()>("fake_calls")(), callsBefore + 1) << pad;
        EXPECT_EQ(gpib::lastStatus(), gpib::kCMPL) << pad;
    }
}

TEST_F(LibraryBackendTest, PerThreadCallsArePreferredWhenALibraryOffersEveryWay) {
    // Only ThreadIbsta/ThreadIberr/ThreadIbcntl tell the truth in this library: registering
    // would stop the program, ThreadIbcnt and the variables hold wrong values.
    install(FAKE_ALL_STYLES_DRIVER);
    // The loader prefers ThreadIbcntl over ThreadIbcnt, the registration pair and the variables;
    // in this fake, the others return -1, outcome 3 or ERR.
    EXPECT_NE(description.find("ThreadIbsta/ThreadIberr/ThreadIbcntl"), std::string::npos)
        << description;
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.AUXA(1), 1);
    // A count of 7 can only come from ThreadIbcntl, since ThreadIbcnt and ibcntl both hold -1 in
    // this build.
    EXPECT_EQ(gpib::lastCount(), 7);
    EXPECT_EQ(gpib::lastStatus(), gpib::kCMPL);
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(LibraryBackendTest, StartLineNamesTheFileAndHowResultsAreRead) {
    const std::pair<const char*, const char*> cases[] = {
        {FAKE_PER_THREAD_DRIVER, "ThreadIbsta/ThreadIberr/ThreadIbcntl"},
        {FAKE_SIZE_COUNT_DRIVER, "ThreadIbsta/ThreadIberr/ThreadIbcnt"},
        {FAKE_CLASSIC_DRIVER, "RegisterGpibGlobalsForThread"},
        {FAKE_VARIABLES_DRIVER, "ibsta/iberr/ibcntl"},
    };
    for (const auto& [path, source] : cases) {
        const gpib::LoadedDriver driver = gpib::loadDriverLibrary(path);
        // The file as the system names it: the same path here, a drive letter on Windows.
        const std::string file = std::filesystem::path(path).filename().string() + ", ";
        EXPECT_NE(driver.description.find(file), std::string::npos) << driver.description;
        EXPECT_NE(driver.description.find(source), std::string::npos) << driver.description;
    }
}

// The loader tries the given name as written and adds no platform suffix to it.
TEST_F(LibraryBackendTest, ANamedLibraryIsLoadedExactlyWithoutNameVariants) {
    // Beside the fake lies a copy under its name plus the system's suffix (".so", ".dll"); a
    // name without that suffix must not find it.
    const std::string variant = FAKE_VARIANT_BASE;
    const gpib::LoadedDriver driver = gpib::loadDriverLibrary(variant);
    EXPECT_EQ(driver.backend, nullptr);
    ASSERT_EQ(driver.messages.size(), 1u);
    // The one message names the path that was tried, so the operator can see which file was
    // missing.
    EXPECT_NE(driver.messages[0].find(variant), std::string::npos) << driver.messages[0];
    EXPECT_NE(gpib::loadDriverLibrary(variant + FAKE_VARIANT_SUFFIX).backend, nullptr);
}

TEST_F(LibraryBackendTest, ClassicLibraryFillsTheRegisteredVariables) {
    install(FAKE_CLASSIC_DRIVER);
    // Outcome 0 counts as a clean registration, so the fake starts writing into the layer's
    // variables.
    fake<void (*)(int)>("fake_set_register_result")(0);
    Kelvane& supply = this->supply();
    ASSERT_EQ(supply.Connect(2), 1);
    EXPECT_EQ(supply.ERR(), int16_t{1});

    // ERR | TIMO is 0xC000, which the box shows as &HC000 with both bit names and EABO as the
    // error.
    fake<void (*)(int, int)>("fake_fail_next_write")(gpib::kERR | gpib::kTIMO, gpib::kEABO);
    EXPECT_EQ(supply.CLR(), -1);
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].text, "Error Sending Command to Power Supply.\r\nibsta = &HC000 "
                                     "< ERR TIMO>\r\niberr = EABO <Op. aborted>\r\nibcnt = 0x0");
}

TEST_F(LibraryBackendTest, ClassicRegistrationOutcomesReachTheOperator) {
    struct Case {
        int result;
        const char* message; // nullptr: registered, no box
    };
    // Outcomes 0 and 1 both end in a registered thread with no box; 2, 3 and any other outcome end
    // the program with a stop box.
    const Case cases[] = {
        {0, nullptr},
        {1, nullptr},
        {2, "Operating System is not multi-threaded. Quitting the Program!"},
        {3, "Unable to register GPIB thread globals. Quitting the Program!"},
        {9, "Unknown Error for Registering GPIB Globals!!! Quitting the Program!"},
    };
    for (const Case& c : cases) {
        install(FAKE_CLASSIC_DRIVER); // a new installation registers again
        fake<void (*)(int)>("fake_set_register_result")(c.result);
        prompt->asked.clear();
        // Created after the register result is set, so its first driver call, in Connect, meets
        // the scripted outcome.
        GpibKelvane supply;
        if (c.message) {
            // The fixture's program-end handler turns ending the program into ProgramEnded, so the
            // loop goes on with the next case.
            EXPECT_THROW(supply.Connect(2), ProgramEnded) << c.result;
            ASSERT_EQ(prompt->asked.size(), 1u);
            EXPECT_EQ(prompt->asked[0].text, c.message);
            EXPECT_EQ(prompt->asked[0].icon, orvandel::PromptIcon::Stop);
            fake<void (*)(int)>("fake_set_register_result")(0);
            install(FAKE_CLASSIC_DRIVER); // so the clean-up below registers cleanly
        } else {
            EXPECT_EQ(supply.Connect(2), 1) << c.result;
            EXPECT_TRUE(prompt->asked.empty());
        }
    }
}

TEST_F(LibraryBackendTest, MissingOrIncompleteLibrariesAreRefused) {
    // A path that does not exist yields no backend and exactly one message.
    gpib::LoadedDriver missing = gpib::loadDriverLibrary("/nowhere/libgpib-missing.so");
    EXPECT_EQ(missing.backend, nullptr);
    ASSERT_EQ(missing.messages.size(), 1u);

    gpib::LoadedDriver incomplete = gpib::loadDriverLibrary(FAKE_INCOMPLETE_DRIVER);
    EXPECT_EQ(incomplete.backend, nullptr);
    ASSERT_EQ(incomplete.messages.size(), 1u);
    // The message lists every required entry point the library does not export, in one line.
    EXPECT_NE(incomplete.messages[0].find("lacks ibclr, ibonl, ibwrt, ibrd"), std::string::npos)
        << incomplete.messages[0];

    // Without a library every call fails as without a board.
    gpib::installBackend(missing.backend);
    EXPECT_EQ(supply().Connect(2), -1);
    ASSERT_EQ(prompt->asked.size(), 1u);
    // The supply reports that failure to the operator as ENEB in its usual error box.
    EXPECT_NE(prompt->asked[0].text.find("iberr = ENEB <No GPIB board>"), std::string::npos);
}

namespace {
// Sets one bit per address, matching the fake's listener mask; addresses run from 0 to 30, so
// every bit fits an unsigned long.
unsigned long addressBits(const std::vector<int>& addresses) {
    unsigned long bits = 0;
    for (const int address : addresses) {
        bits |= 1UL << address;
    }
    return bits;
}
} // namespace

TEST_F(LibraryBackendTest, SearchAsksTheBoardWithIblnForEachAddress) {
    install(FAKE_PER_THREAD_DRIVER);
    for (const std::vector<int>& addresses : testing_support::deviceTables()) {
        // Each device table becomes the set of addresses where the fake has a listener.
        fake<void (*)(unsigned long)>("fake_set_listeners")(addressBits(addresses));
        const int callsBefore = fake<int (*)()>("fake_calls")();
        const auto result = testing_support::searchBus();
        EXPECT_EQ(result.found, addresses);
        EXPECT_FALSE(result.stop);
        // One driver call an address (ibln): no write, no read.
        EXPECT_EQ(fake<int (*)()>("fake_calls")(), callsBefore + 30);
    }
    // Puts the fake back to its single instrument at address 2 before the Connect check.
    fake<void (*)(unsigned long)>("fake_set_listeners")(addressBits({2}));
    // Connect afterwards has today's traffic and answers.
    ASSERT_EQ(supply().Connect(2), 1);
    // Connect's last write is "IMAX?", the same as when no search runs first.
    EXPECT_STREQ(fake<const char* (*)()>("fake_last_write")(), "IMAX?");
    EXPECT_TRUE(prompt->asked.empty());
}

TEST_F(LibraryBackendTest, AFailedIblnEndsTheSearchAndTheLibraryStaysUsable) {
    install(FAKE_PER_THREAD_DRIVER);
    fake<void (*)(unsigned long)>("fake_set_listeners")(addressBits({2, 20}));
    // With an argument of 10, the search stops short of address 20 and finds only 2.
    EXPECT_EQ(testing_support::searchBus(10).found, std::vector<int>{2});
    fake<void (*)(int, int)>("fake_fail_next_ibln")(gpib::kERR, gpib::kEDVR);
    const auto result = testing_support::searchBus();
    ASSERT_TRUE(result.stop);
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Failed);
    // The failure keeps the driver's own error, and the search reports it as its stop reason
    // without a box.
    EXPECT_EQ(result.stop->failure->error, gpib::kEDVR);
    EXPECT_TRUE(prompt->asked.empty());
    // The failure was only for one ibln, so the next full search finds both listeners.
    EXPECT_EQ(testing_support::searchBus().found, (std::vector<int>{2, 20}));
    ASSERT_EQ(supply().Connect(20), 1);
    // Restores the fake's starting listener set, address 2 only, since the library's state
    // persists past this test.
    fake<void (*)(unsigned long)>("fake_set_listeners")(addressBits({2}));
}

TEST_F(LibraryBackendTest, ALibraryWithoutIblnCannotSearchAndWorksAsBefore) {
    install(FAKE_SIZE_COUNT_DRIVER);
    // The size-count build exports no ibln, so the layer offers no listener search.
    EXPECT_FALSE(gpib::offersListenerSearch());
    const int callsBefore = fake<int (*)()>("fake_calls")();
    const auto result = testing_support::searchBus();
    ASSERT_TRUE(result.stop);
    // The search stops as Unsupported before making any driver call and finds nothing.
    EXPECT_EQ(result.stop->kind, instrument::Probe::Kind::Unsupported);
    EXPECT_TRUE(result.found.empty());
    EXPECT_EQ(fake<int (*)()>("fake_calls")(), callsBefore); // the driver saw nothing
    // The missing search leaves the usual Connect and query path untouched.
    ASSERT_EQ(supply().Connect(2), 1);
    EXPECT_EQ(supply().ID(), " FAKE DRIVER\r");
    EXPECT_TRUE(prompt->asked.empty());
}
