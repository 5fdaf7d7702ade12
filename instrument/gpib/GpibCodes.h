#pragma once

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

} // namespace gpib
