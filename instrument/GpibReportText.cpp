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

struct ErrorName {
    int code;
    std::string_view mnemonic;
    std::string_view meaning;
};

constexpr std::array<ErrorName, 15> kErrorNames{{
    {gpib::kEDVR, "EDVR", "DOS Error"},
    {gpib::kECIC, "ECIC", "Not CIC"},
    {gpib::kENOL, "ENOL", "No Listener"},
    {gpib::kEADR, "EADR", "Address Error"},
    {gpib::kEARG, "EARG", "Invalid argument"},
    {gpib::kESAC, "ESAC", "Not Sys Ctrlr"},
    {gpib::kEABO, "EABO", "Op. aborted"},
    {gpib::kENEB, "ENEB", "No GPIB board"},
    {gpib::kEOIP, "EOIP", "Async I/O in prg"},
    {gpib::kECAP, "ECAP", "No capability"},
    {gpib::kEFSO, "EFSO", "File sys. error"},
    {gpib::kEBUS, "EBUS", "Command error"},
    {gpib::kESTB, "ESTB", "Status byte lost"},
    {gpib::kESRQ, "ESRQ", "SRQ stuck high"},
    {gpib::kETAB, "ETAB", "Table overflow"},
}};

const ErrorName* errorName(int error) {
    for (const ErrorName& name : kErrorNames) {
        if (name.code == error) {
            return &name;
        }
    }
    return nullptr;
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

std::string gpibStatusWord(int16_t status) {
    std::string text = "&H" + hexWord(status) + " <";
    const int word = static_cast<uint16_t>(status);
    for (const auto& [bit, name] : kStatusBits) {
        if ((word & bit) != 0) {
            text += name;
        }
    }
    return text + ">";
}

std::string gpibStatusText(int16_t status) {
    return std::string(kLineBreak) + "ibsta = " + gpibStatusWord(status);
}

std::string_view gpibErrorMnemonic(int error) {
    const ErrorName* name = errorName(error);
    return name ? name->mnemonic : std::string_view();
}

std::string gpibErrorText(int16_t status, int16_t error) {
    if ((static_cast<uint16_t>(status) & gpib::kERR) == 0) {
        return std::string(kLineBreak) + "iberr = " + valueText(error);
    }
    const ErrorName* name = errorName(error);
    return name ? std::string(kLineBreak) + "iberr = " + std::string(name->mnemonic) + " <" +
                      std::string(name->meaning) + ">"
                : std::string();
}

std::string gpibCountText(int16_t count) {
    return std::string(kLineBreak) + "ibcnt = 0x" + hexWord(count);
}

std::string gpibReportText(std::string_view message, int16_t status, int16_t error, int16_t count) {
    return std::string(message) + gpibStatusText(status) + gpibErrorText(status, error) +
           gpibCountText(count);
}

} // namespace instrument
