#include "instrument/GpibReportText.h"

#include "instrument/DecimalText.h"
#include "instrument/gpib/GpibCodes.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace instrument {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

constexpr std::array<std::pair<int, std::string_view>, 14> kStatusBits{{
    {gpib::kERR, " ERR"},
    {gpib::kTIMO, " TIMO"},
    {gpib::kEND, " END"},
    {gpib::kSRQI, " SRQI"},
    {gpib::kRQS, " RQS"},
    {gpib::kCMPL, " CMPL"},
    {gpib::kLOK, " LOK"},
    {gpib::kREM, " REM"},
    {gpib::kCIC, " CIC"},
    {gpib::kATN, " ATN"},
    {gpib::kTACS, " TACS"},
    {gpib::kLACS, " LACS"},
    {gpib::kDTAS, " DTAS"},
    {gpib::kDCAS, " DCAS"},
}};

std::string_view errorName(int error) {
    switch (error) {
    case gpib::kEDVR: return "iberr = EDVR <DOS Error>";
    case gpib::kECIC: return "iberr = ECIC <Not CIC>";
    case gpib::kENOL: return "iberr = ENOL <No Listener>";
    case gpib::kEADR: return "iberr = EADR <Address Error>";
    case gpib::kEARG: return "iberr = EARG <Invalid argument>";
    case gpib::kESAC: return "iberr = ESAC <Not Sys Ctrlr>";
    case gpib::kEABO: return "iberr = EABO <Op. aborted>";
    case gpib::kENEB: return "iberr = ENEB <No GPIB board>";
    case gpib::kEOIP: return "iberr = EOIP <Async I/O in prg>";
    case gpib::kECAP: return "iberr = ECAP <No capability>";
    case gpib::kEFSO: return "iberr = EFSO <File sys. error>";
    case gpib::kEBUS: return "iberr = EBUS <Command error>";
    case gpib::kESTB: return "iberr = ESTB <Status byte lost>";
    case gpib::kESRQ: return "iberr = ESRQ <SRQ stuck high>";
    case gpib::kETAB: return "iberr = ETAB <Table overflow>";
    default: return {};
    }
}

} // namespace

std::string hexWord(int16_t value) {
    std::array<char, 8> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                   static_cast<unsigned>(static_cast<uint16_t>(value)), 16)
                         .ptr;
    std::string text(digits.data(), end);
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string gpibStatusText(int16_t status) {
    std::string text = std::string(kLineBreak) + "ibsta = &H" + hexWord(status) + " <";
    const int word = static_cast<uint16_t>(status);
    for (const auto& [bit, name] : kStatusBits) {
        if ((word & bit) != 0) {
            text += name;
        }
    }
    return text + ">";
}

std::string gpibErrorText(int16_t status, int16_t error) {
    if ((static_cast<uint16_t>(status) & gpib::kERR) == 0) {
        return std::string(kLineBreak) + "iberr = " + valueText(error);
    }
    const std::string_view name = errorName(error);
    return name.empty() ? std::string() : std::string(kLineBreak) + std::string(name);
}

std::string gpibCountText(int16_t count) {
    return std::string(kLineBreak) + "ibcnt = 0x" + hexWord(count);
}

std::string gpibReportText(std::string_view message, int16_t status, int16_t error, int16_t count) {
    return std::string(message) + gpibStatusText(status) + gpibErrorText(status, error) +
           gpibCountText(count);
}

} // namespace instrument
