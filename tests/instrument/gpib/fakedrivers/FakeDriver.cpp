// A stand-in GPIB driver library for the loading tests: one instrument at primary address 2
// that answers "NAME?" with "NAME 1\r\n" and "ID?" with "ID FAKE DRIVER\r\n". Built three
// times: with per-thread status functions and long counts, in the newer style (SIZE_COUNTS:
// size_t counts and an int per-thread count), and (CLASSIC_REGISTRATION) writing its results
// into the caller's registered variables, and (EXPORTED_VARIABLES) with only the variables
// ibsta, iberr and ibcntl, and (ALL_STYLES) offering every way at once, of which only the
// per-thread calls with long counts tell the truth. Only the per-thread build (WITH_IBLN) has
// the listener search ibln. Extra fake_* calls let a test steer it: which addresses have a
// listener (an instrument at each), and failures of the next write or the next ibln. Taking
// descriptor 0 (the board) off-line cuts every device off until it comes back on-line.
#include <algorithm>
#include <cstring>
#include <string>

#include "instrument/gpib/DriverEntryPoints.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#define FAKE_DATA __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#define FAKE_DATA __attribute__((visibility("default")))
#endif
// The driver's own calls use its calling convention (the standard one on 32-bit Windows).
#define FAKE_CALL ORVANDEL_GPIB_CALL

#ifdef SIZE_COUNTS
using Count = std::size_t;
#else
using Count = long;
#endif

namespace {

constexpr int kERR = 0x8000;
constexpr int kCMPL = 0x0100;
constexpr int kEND = 0x2000;
constexpr int kENOL = 2;
constexpr int kEABO = 6;
constexpr int kTIMO = 0x4000;
constexpr int kEDVR = 0;

int gStatus = 0;
int gError = 0;
long gCount = 0;
int gFailStatus = 0; // the next write fails with this status when set
int gFailError = 0;
int gRegisterResult = 0;
int gCalls = 0;
std::string gReply;
std::string gLastWrite;
int gDescriptors[32] = {};           // descriptor to address
unsigned long gListeners = 1UL << 2; // one bit per primary address with an instrument
bool gBoardOnline = true;
#ifdef WITH_IBLN
int gFailIblnStatus = 0; // the next ibln fails with this status when set
int gFailIblnError = 0;
#endif

#ifdef EXPORTED_VARIABLES
} // namespace
extern "C" {
FAKE_DATA int ibsta = 0;
FAKE_DATA int iberr = 0;
FAKE_DATA long ibcntl = 0;
}
namespace {
#endif

#ifdef CLASSIC_REGISTRATION
int* gStatusOut = nullptr;
int* gErrorOut = nullptr;
int* gCountOut = nullptr;
long* gLongCountOut = nullptr;
#endif

int finish(int status, int error, long count) {
    ++gCalls;
    gStatus = status;
    gError = error;
    gCount = count;
#ifdef EXPORTED_VARIABLES
    ibsta = status;
    iberr = error;
    ibcntl = count;
#endif
#ifdef CLASSIC_REGISTRATION
    if (gStatusOut) {
        *gStatusOut = status;
        *gErrorOut = error;
        *gCountOut = static_cast<int>(count);
        *gLongCountOut = count;
    }
#endif
    return status;
}

bool listensAt(int pad) { return pad >= 0 && pad <= 30 && ((gListeners >> pad) & 1UL) != 0; }
bool listens(int ud) {
    return gBoardOnline && ud > 0 && ud < 32 && gDescriptors[ud] != 0 &&
           listensAt(gDescriptors[ud]);
}

} // namespace

#ifdef NEEDS_DEPENDENCY
extern "C" __declspec(dllimport) int gpibHelperReady();
#endif

FAKE_EXPORT int FAKE_CALL ibdev(int, int pad, int, int, int, int) {
#ifdef NEEDS_DEPENDENCY
    if (!gpibHelperReady()) {
        return -1;
    }
#endif
    for (int ud = 1; ud < 32; ++ud) {
        if (gDescriptors[ud] == 0) {
            gDescriptors[ud] = pad;
            finish(kCMPL, 0, 0);
            return ud;
        }
    }
    finish(kERR, kEDVR, 0);
    return -1;
}

FAKE_EXPORT int FAKE_CALL ibclr(int ud) {
    return listens(ud) ? finish(kCMPL, 0, 0) : finish(kERR, kENOL, 0);
}

FAKE_EXPORT int FAKE_CALL ibonl(int ud, int online) {
    if (ud == 0) {
        gBoardOnline = online != 0;
    } else if (ud > 0 && ud < 32) {
        gDescriptors[ud] = 0;
    }
    return finish(kCMPL, 0, 0);
}

FAKE_EXPORT int FAKE_CALL ibwrt(int ud, const void* buffer, Count count) {
    gLastWrite.assign(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    const long written = static_cast<long>(count);
    if (gFailStatus != 0) {
        const int status = gFailStatus;
        gFailStatus = 0;
        return finish(status, gFailError, 0);
    }
    if (!listens(ud)) {
        return finish(kERR | kCMPL, kENOL, 0);
    }
    gReply.clear();
    const std::size_t mark = gLastWrite.find('?');
    if (mark != std::string::npos) {
        const std::string name = gLastWrite.substr(0, mark);
        gReply = name + (name == "ID" ? " FAKE DRIVER\r\n" : " 1\r\n");
    }
    return finish(kCMPL, 0, written);
}

FAKE_EXPORT int FAKE_CALL ibrd(int ud, void* buffer, Count count) {
    if (!listens(ud) || gReply.empty()) {
        return finish(kERR | kTIMO | kCMPL, kEABO, 0);
    }
    const std::size_t length = std::min(gReply.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, gReply.data(), length);
    gReply.clear();
    return finish(kCMPL | kEND, 0, static_cast<long>(length));
}

#ifdef CLASSIC_REGISTRATION
FAKE_EXPORT int FAKE_CALL RegisterGpibGlobalsForThread(int* status, int* error, int* count,
                                                       long* longCount) {
    gStatusOut = status;
    gErrorOut = error;
    gCountOut = count;
    gLongCountOut = longCount;
    return gRegisterResult;
}

FAKE_EXPORT int FAKE_CALL UnregisterGpibGlobalsForThread() {
    gStatusOut = nullptr;
    return 0;
}
#elif !defined(EXPORTED_VARIABLES) && !defined(ALL_STYLES)
FAKE_EXPORT int FAKE_CALL ThreadIbsta() { return gStatus; }
FAKE_EXPORT int FAKE_CALL ThreadIberr() { return gError; }
#ifdef SIZE_COUNTS
FAKE_EXPORT int FAKE_CALL ThreadIbcnt() { return static_cast<int>(gCount); }
#else
FAKE_EXPORT long FAKE_CALL ThreadIbcntl() { return gCount; }
#endif
#endif

#ifdef ALL_STYLES
FAKE_EXPORT int FAKE_CALL ThreadIbsta() { return gStatus; }
FAKE_EXPORT int FAKE_CALL ThreadIberr() { return gError; }
FAKE_EXPORT long FAKE_CALL ThreadIbcntl() { return gCount; }
FAKE_EXPORT int FAKE_CALL ThreadIbcnt() { return -1; }
FAKE_EXPORT int FAKE_CALL RegisterGpibGlobalsForThread(int*, int*, int*, long*) { return 3; }
FAKE_EXPORT int FAKE_CALL UnregisterGpibGlobalsForThread() { return 0; }
extern "C" {
FAKE_DATA int ibsta = kERR;
FAKE_DATA int iberr = kEDVR;
FAKE_DATA long ibcntl = -1;
}
#endif

#ifdef WITH_IBLN
FAKE_EXPORT int FAKE_CALL ibln(int ud, int pad, int, short* listen) {
    *listen = 0;
    if (gFailIblnStatus != 0) {
        const int status = gFailIblnStatus;
        gFailIblnStatus = 0;
        return finish(status, gFailIblnError, 0);
    }
    if (ud != 0 || pad < 0 || pad > 30) {
        return finish(kERR, 4, 0); // EARG: only the board is asked
    }
    *listen = listensAt(pad) ? 1 : 0;
    return finish(kCMPL, 0, 0);
}
FAKE_EXPORT void fake_fail_next_ibln(int status, int error) {
    gFailIblnStatus = status;
    gFailIblnError = error;
}
#endif

FAKE_EXPORT void fake_set_listeners(unsigned long addresses) { gListeners = addresses; }

FAKE_EXPORT void fake_fail_next_write(int status, int error) {
    gFailStatus = status;
    gFailError = error;
}
FAKE_EXPORT void fake_set_register_result(int result) { gRegisterResult = result; }
FAKE_EXPORT int fake_calls() { return gCalls; }
FAKE_EXPORT const char* fake_last_write() { return gLastWrite.c_str(); }
