#include "instrument/Kelvane.h"

#include "instrument/DecimalText.h"

namespace {

// An error code with this bit set (8, 9, 10, 12, ...) says the LOC query found no command to
// answer: the instrument has no local-lockout switch.
constexpr int16_t kNoCommandBit = 8;

} // namespace

// Member families.

Kelvane::Reading Kelvane::queryReading(std::string_view query) {
    return instrument::readingFromReply(QueryCommand(query));
}

Kelvane::Word Kelvane::queryWord(std::string_view query) {
    return instrument::wordFromReply(QueryCommand(query));
}

int16_t Kelvane::sendWithValue(std::string_view prefix, const Argument& value,
                               Argument::Range range) {
    const std::optional<std::string> text = value.valueText(range);
    if (!text) {
        return -1; // not a number, or outside the member's values: nothing is sent
    }
    return SendCommand(std::string(prefix) + *text) == 1 ? 1 : -1;
}

double Kelvane::setReading(std::string_view prefix, const Argument& value) {
    return sendWithValue(prefix, value, Argument::Range::Float64) == 1 ? 1.0 : -1.0;
}

int16_t Kelvane::setWord(std::string_view prefix, const Argument& value) {
    return sendWithValue(prefix, value, Argument::Range::Int16);
}

// The commands, in the order of the class's interface.

Kelvane::Reading Kelvane::VSET() { return queryReading("VSET?"); }
double Kelvane::VSET(const Argument& value) { return setReading("VSET ", value); }
Kelvane::Reading Kelvane::ISET() { return queryReading("ISET?"); }
double Kelvane::ISET(const Argument& value) { return setReading("ISET ", value); }
Kelvane::Reading Kelvane::VOUT() { return queryReading("VOUT? "); }
Kelvane::Reading Kelvane::IOUT() { return queryReading("IOUT? "); }
Kelvane::Reading Kelvane::VMAX() { return queryReading("VMAX?"); }
double Kelvane::VMAX(const Argument& value) { return setReading("VMAX ", value); }
Kelvane::Reading Kelvane::IMAX() { return queryReading("IMAX?"); }
double Kelvane::IMAX(const Argument& value) { return setReading("IMAX ", value); }
Kelvane::Reading Kelvane::OVSET() { return queryReading("OVSET?"); }
double Kelvane::OVSET(const Argument& value) { return setReading("OVSET ", value); }
int16_t Kelvane::CLR() { return SendCommand("CLR"); }
int16_t Kelvane::RST() { return SendCommand("RST"); }

Kelvane::Word Kelvane::LOC() {
    const std::string reply = QueryCommand("LOC?");
    if (!reply.empty()) {
        return instrument::wordFromReply(reply);
    }
    const Word error = ERR();
    return error && (*error & kNoCommandBit) != 0 ? int16_t{-1} : int16_t{0};
}

int16_t Kelvane::LOC(const Argument& value) { return setWord("LOC ", value); }
Kelvane::Word Kelvane::OUT() { return queryWord("OUT?"); }
int16_t Kelvane::OUT(const Argument& value) { return setWord("OUT ", value); }
Kelvane::Word Kelvane::STS() { return queryWord("STS?"); }
Kelvane::Word Kelvane::ASTS() { return queryWord("ASTS?"); }
Kelvane::Word Kelvane::FAULT() { return queryWord("FAULT?"); }
Kelvane::Word Kelvane::AUXA() { return queryWord("AUXA?"); }
int16_t Kelvane::AUXA(const Argument& value) { return setWord("AUXA ", value); }
Kelvane::Word Kelvane::AUXB() { return queryWord("AUXB?"); }
int16_t Kelvane::AUXB(const Argument& value) { return setWord("AUXB ", value); }
Kelvane::Word Kelvane::FOLD() { return queryWord("FOLD?"); }
int16_t Kelvane::FOLD(const Argument& value) { return setWord("FOLD ", value); }
Kelvane::Word Kelvane::HOLD() { return queryWord("HOLD?"); }
int16_t Kelvane::HOLD(const Argument& value) { return setWord("HOLD ", value); }
Kelvane::Word Kelvane::UNMASK() { return queryWord("UNMASK?"); }
int16_t Kelvane::UNMASK(const Argument& value) { return setWord("UNMASK ", value); }
int16_t Kelvane::Mask(int16_t bits) { return setWord("MASK ", bits); }
Kelvane::Word Kelvane::SRQ() { return queryWord("SRQ?"); }
int16_t Kelvane::SRQ(const Argument& value) { return setWord("SRQ ", value); }
int16_t Kelvane::TRG() { return SendCommand("TRG"); }
Kelvane::Reading Kelvane::DLY() { return queryReading("DLY?"); }
double Kelvane::DLY(const Argument& value) { return setReading("DLY ", value); }
Kelvane::Word Kelvane::ERR() { return queryWord("ERR? "); }
std::string Kelvane::ID() { return QueryCommand("ID?"); }
