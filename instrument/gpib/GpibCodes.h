#pragma once

#include <array>
#include <cstddef>

// Status word bits and error codes as the GPIB driver interface reports them.
namespace gpib {

inline constexpr int kERR = 0x8000;  // the call failed
inline constexpr int kTIMO = 0x4000; // time limit exceeded
inline constexpr int kEND = 0x2000;  // EOI or end-of-string seen
inline constexpr int kSRQI = 0x1000;
inline constexpr int kRQS = 0x0800;
inline constexpr int kCMPL = 0x0100; // I/O completed
inline constexpr int kLOK = 0x0080;
inline constexpr int kREM = 0x0040;
inline constexpr int kCIC = 0x0020;
inline constexpr int kATN = 0x0010;
inline constexpr int kTACS = 0x0008;
inline constexpr int kLACS = 0x0004;
inline constexpr int kDTAS = 0x0002;
inline constexpr int kDCAS = 0x0001;

inline constexpr int kEDVR = 0;
inline constexpr int kECIC = 1;
inline constexpr int kENOL = 2;
inline constexpr int kEADR = 3;
inline constexpr int kEARG = 4;
inline constexpr int kESAC = 5;
inline constexpr int kEABO = 6;
inline constexpr int kENEB = 7;
inline constexpr int kEOIP = 10;
inline constexpr int kECAP = 11;
inline constexpr int kEFSO = 12;
inline constexpr int kEBUS = 14;
inline constexpr int kESTB = 15;
inline constexpr int kESRQ = 16;
inline constexpr int kETAB = 20;

// The settings the instrument class opens its device with.
inline constexpr int kBoardIndex = 0;
inline constexpr int kNoSecondaryAddress = 0;
inline constexpr int kTimeout10s = 13; // T10s
inline constexpr int kEoiOnLastByte = 1;
inline constexpr int kNoEndOfString = 0;
inline constexpr int kHighestPrimaryAddress = 30;

// A time-out code (0 none, 1 10 us ... 13 10 s ... 17 1000 s) in milliseconds, the shortest
// rounded up to 1; 0 for none or a code out of range.
constexpr long timeoutMilliseconds(int code) {
    // The codes in microseconds: 10 us, 30 us, 100 us, ... 1000 s.
    constexpr std::array<long long, 18> kMicroseconds = {
        0,         10,         30,         100,         300,         1'000,
        3'000,     10'000,     30'000,     100'000,     300'000,     1'000'000,
        3'000'000, 10'000'000, 30'000'000, 100'000'000, 300'000'000, 1'000'000'000};
    if (code <= 0 || code >= static_cast<int>(kMicroseconds.size())) {
        return 0;
    }
    const long long micro = kMicroseconds[static_cast<std::size_t>(code)];
    return static_cast<long>(micro < 1000 ? 1 : micro / 1000);
}

} // namespace gpib
