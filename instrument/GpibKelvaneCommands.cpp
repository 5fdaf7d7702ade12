#include "instrument/GpibKelvane.h"

#include "instrument/DecimalText.h"

namespace {

// An error code with this bit set (8, 9, 10, 12, ...) says the LOC query found no command to
// answer: the instrument has no local-lockout switch.
constexpr int16_t kNoCommandBit = 8;

} // namespace

// Member families.

GpibKelvane::Reading GpibKelvane::queryReading(std::string_view query) {
    return instrument::readingFromReply(QueryCommand(query));
}

GpibKelvane::Word GpibKelvane::queryWord(std::string_view query) {
    return instrument::wordFromReply(QueryCommand(query));
}

int16_t GpibKelvane::sendWithValue(std::string_view prefix, const Argument& value,
                                   Argument::Range range) {
    const std::optional<std::string> text = value.valueText(range);
    if (!text) {
        return -1; // not a number, or outside the member's values: nothing is sent
    }
    return SendCommand(std::string(prefix) + *text) == 1 ? 1 : -1;
}

double GpibKelvane::setReading(std::string_view prefix, const Argument& value) {
    return sendWithValue(prefix, value, Argument::Range::Float64) == 1 ? 1.0 : -1.0;
}

int16_t GpibKelvane::setWord(std::string_view prefix, const Argument& value) {
    return sendWithValue(prefix, value, Argument::Range::Int16);
}

// The commands, in the order of the class's interface.

GpibKelvane::Reading GpibKelvane::VSET() { return queryReading("VSET?"); }
double GpibKelvane::VSET(const Argument& value) { return setReading("VSET ", value); }
GpibKelvane::Reading GpibKelvane::ISET() { return queryReading("ISET?"); }
double GpibKelvane::ISET(const Argument& value) { return setReading("ISET ", value); }
GpibKelvane::Reading GpibKelvane::VOUT() { return queryReading("VOUT? "); }
GpibKelvane::Reading GpibKelvane::IOUT() { return queryReading("IOUT? "); }
GpibKelvane::Reading GpibKelvane::VMAX() { return queryReading("VMAX?"); }
double GpibKelvane::VMAX(const Argument& value) { return setReading("VMAX ", value); }
GpibKelvane::Reading GpibKelvane::IMAX() { return queryReading("IMAX?"); }
double GpibKelvane::IMAX(const Argument& value) { return setReading("IMAX ", value); }
GpibKelvane::Reading GpibKelvane::OVSET() { return queryReading("OVSET?"); }
double GpibKelvane::OVSET(const Argument& value) { return setReading("OVSET ", value); }
int16_t GpibKelvane::CLR() { return SendCommand("CLR"); }
int16_t GpibKelvane::RST() { return SendCommand("RST"); }

GpibKelvane::Word GpibKelvane::LOC() {
    const std::string reply = QueryCommand("LOC?");
    if (!reply.empty()) {
        return instrument::wordFromReply(reply);
    }
    const Word error = ERR();
    return error && (*error & kNoCommandBit) != 0 ? int16_t{-1} : int16_t{0};
}

int16_t GpibKelvane::LOC(const Argument& value) { return setWord("LOC ", value); }
GpibKelvane::Word GpibKelvane::OUT() { return queryWord("OUT?"); }
int16_t GpibKelvane::OUT(const Argument& value) { return setWord("OUT ", value); }
GpibKelvane::Word GpibKelvane::STS() { return queryWord("STS?"); }
GpibKelvane::Word GpibKelvane::ASTS() { return queryWord("ASTS?"); }
GpibKelvane::Word GpibKelvane::FAULT() { return queryWord("FAULT?"); }
GpibKelvane::Word GpibKelvane::AUXA() { return queryWord("AUXA?"); }
int16_t GpibKelvane::AUXA(const Argument& value) { return setWord("AUXA ", value); }
GpibKelvane::Word GpibKelvane::AUXB() { return queryWord("AUXB?"); }
int16_t GpibKelvane::AUXB(const Argument& value) { return setWord("AUXB ", value); }
GpibKelvane::Word GpibKelvane::FOLD() { return queryWord("FOLD?"); }
int16_t GpibKelvane::FOLD(const Argument& value) { return setWord("FOLD ", value); }
GpibKelvane::Word GpibKelvane::HOLD() { return queryWord("HOLD?"); }
int16_t GpibKelvane::HOLD(const Argument& value) { return setWord("HOLD ", value); }
GpibKelvane::Word GpibKelvane::UNMASK() { return queryWord("UNMASK?"); }
int16_t GpibKelvane::UNMASK(const Argument& value) { return setWord("UNMASK ", value); }
int16_t GpibKelvane::Mask(int16_t bits) { return setWord("MASK ", bits); }
GpibKelvane::Word GpibKelvane::SRQ() { return queryWord("SRQ?"); }
int16_t GpibKelvane::SRQ(const Argument& value) { return setWord("SRQ ", value); }
int16_t GpibKelvane::TRG() { return SendCommand("TRG"); }
GpibKelvane::Reading GpibKelvane::DLY() { return queryReading("DLY?"); }
double GpibKelvane::DLY(const Argument& value) { return setReading("DLY ", value); }
GpibKelvane::Word GpibKelvane::ERR() { return queryWord("ERR? "); }
std::string GpibKelvane::ID() { return QueryCommand("ID?"); }
