/*
 * Interprets the text commands of a simulated programmable supply and models its output into a
 * resistive load. receive trims each message and splits it into a mnemonic plus either a numeric
 * argument or a trailing question mark, then hands it to execute, which sends queries to
 * queryValue and settings to set. Every message ends in update, which checks over-voltage and
 * foldback protection against the new operating point and ORs the present status into the
 * accumulated register. The shared state is the settings, the held setpoints, the trip flags, the
 * last error code and one pending reply. A new message drops the old reply, while a recorded error
 * stays until ERR? reads it.
 */
#include "simulator/SimulatedSupply.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace simulator {
namespace {

constexpr double kOvpHeadroom = 1.1; // the OVP level may be set 10 % above the rating
// The largest DLY value accepted; anything above it is out of range.
constexpr double kLongestDelay = 32.0;
// The largest whole number MASK and UNMASK accept.
constexpr int kHighestMaskWord = 0x1FFF;

// Only space, tab, CR and LF count as blanks, so the CR LF a controller appends is dropped before
// parsing.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only plain fixed notation parses: "+12.5" gives 12.5, while "1e3" or "12V" fail because
// fixed-mode from_chars stops before the exponent or unit and the end check rejects what is left.
std::optional<double> number(std::string_view text) {
    text = trimmed(text);
    // from_chars rejects a leading plus sign, so it is stripped here; a minus sign stays and is
    // judged later by set.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt; // "nan" and "inf" are no numbers to the instrument
    }
    return value;
}

// Always three decimals: 5 gives "5.000" and 0.12345 gives "0.123".
std::string fixed3(double value) {
    std::array<char, 64> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::fixed, 3)
                         .ptr;
    return {digits.data(), end};
}

std::string whole(int value) { return std::to_string(value); }

// Mnemonics are matched in upper case, so "vset?" and "VSET?" are the same query, and the reply
// echoes the upper-case form.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// Letters only, so text with a digit or with an argument run on without a blank, such as "VSET5",
// is a syntax error rather than a setting.
bool isMnemonic(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    });
}

} // namespace

// A new supply starts in the power-on state, so its accumulated status already shows PON.
SimulatedSupply::SimulatedSupply(Model model) : model_(model) { powerOn(); }

// CLR comes here as well. Settings return to their defaults with the soft limits at the ratings
// and the OVP level at 66 V for the default 60 V model. Trips and errors are cleared, and the
// accumulated register restarts from PON before update ORs in the present state.
void SimulatedSupply::powerOn() {
    settings_ = Settings{};
    settings_.vmax = model_.ratedVoltage;
    settings_.imax = model_.ratedCurrent;
    settings_.ovset = model_.ratedVoltage * kOvpHeadroom;
    pendingVset_ = pendingIset_ = 0;
    ovTripped_ = foldTripped_ = false;
    error_ = kNoError;
    reply_.clear();
    accumulated_ = kPON;
    update();
}

void SimulatedSupply::deviceClear() { reply_.clear(); }

// A message ending in '?' is a query, and blanks before the mark are allowed. Otherwise the first
// blank splits mnemonic from argument: "VSET 12.5" is a setting, while a lone "VSET" is a bare
// command and ends as a syntax error.
void SimulatedSupply::receive(std::string_view message) {
    reply_.clear();
    const std::string_view text = trimmed(message);
    if (!text.empty() && text.back() == '?') {
        const std::string_view mnemonic = trimmed(text.substr(0, text.size() - 1));
        execute(mnemonic, std::nullopt, true);
    } else {
        const std::size_t blank = text.find(' ');
        if (blank == std::string_view::npos) {
            execute(text, std::nullopt, false);
        } else {
            execute(text.substr(0, blank), trimmed(text.substr(blank)), false);
        }
    }
    // Runs after every message, refused ones too, so a new setting can trip protection at once and
    // the accumulated status picks up the ERR bit.
    update();
}

void SimulatedSupply::execute(std::string_view mnemonicText,
                              std::optional<std::string_view> argument, bool query) {
    if (!isMnemonic(mnemonicText)) {
        error_ = kSyntax;
        return;
    }
    const std::string mnemonic = upper(mnemonicText);
    if (query) {
        if (std::optional<std::string> value = queryValue(mnemonic)) {
            reply(mnemonic, *value);
        } else if (mnemonic != "LOC") { // a model without LOC simply does not answer
            error_ = kSyntax;
        }
        return;
    }
    // An argument that does not parse counts as a syntax error; any other refusal keeps the code
    // set returns. Success leaves error_ untouched, so an earlier error still waits for ERR?.
    if (argument) {
        const std::optional<double> value = number(*argument);
        const int code = value ? set(mnemonic, *value) : kSyntax;
        if (code != kNoError) {
            error_ = code;
        }
        return;
    }
    // CLR is a full power-on reset, RST only clears the protection trips, and TRG applies held
    // values only while HOLD is 1.
    if (mnemonic == "CLR") {
        powerOn();
    } else if (mnemonic == "RST") {
        ovTripped_ = foldTripped_ = false;
    } else if (mnemonic == "TRG") {
        if (settings_.hold == 1) {
            // A held value obeys the limits in force when it is applied.
            if (pendingVset_ <= settings_.vmax) {
                settings_.vset = pendingVset_;
            } else {
                error_ = kSoftLimit;
            }
            // Each value is checked on its own, so a voltage within VMAX is applied even when the
            // held current is refused.
            if (pendingIset_ <= settings_.imax) {
                settings_.iset = pendingIset_;
            } else {
                error_ = kSoftLimit;
            }
        }
    } else {
        error_ = kSyntax;
    }
}

// Returns nullopt for an unknown mnemonic, or for LOC on a model without local lockout; execute
// then records a syntax error or stays silent.
std::optional<std::string> SimulatedSupply::queryValue(std::string_view mnemonic) {
    if (mnemonic == "VSET") return fixed3(settings_.vset);
    if (mnemonic == "ISET") return fixed3(settings_.iset);
    if (mnemonic == "VOUT") return fixed3(outputVoltage());
    if (mnemonic == "IOUT") return fixed3(outputCurrent());
    if (mnemonic == "VMAX") return fixed3(settings_.vmax);
    if (mnemonic == "IMAX") return fixed3(settings_.imax);
    if (mnemonic == "OVSET") return fixed3(settings_.ovset);
    if (mnemonic == "DLY") return fixed3(settings_.delay);
    if (mnemonic == "OUT") return whole(settings_.out);
    if (mnemonic == "AUXA") return whole(settings_.auxa);
    if (mnemonic == "AUXB") return whole(settings_.auxb);
    if (mnemonic == "HOLD") return whole(settings_.hold);
    if (mnemonic == "SRQ") return whole(settings_.srq);
    if (mnemonic == "FOLD") return whole(settings_.fold);
    if (mnemonic == "LOC" && model_.hasLocalLockout) return whole(settings_.loc);
    // UNMASK? reports the maskable bits that are not masked; with MASK 0 it gives 7419.
    if (mnemonic == "UNMASK") return whole(kMaskable & ~settings_.mask);
    if (mnemonic == "STS") return whole(status());
    // Reading ASTS resets the register to the present status, so a condition that has already
    // passed shows up once only.
    if (mnemonic == "ASTS") {
        const int seen = accumulated_;
        accumulated_ = status();
        return whole(seen);
    }
    if (mnemonic == "FAULT") {
        // Only the OV and FOLD trips count, filtered by the mask: with OV tripped and nothing
        // masked the answer is 8.
        const int faults = (ovTripped_ ? kOV : 0) | (foldTripped_ ? kFOLD : 0);
        return whole(faults & kMaskable & ~settings_.mask);
    }
    // Read-and-clear: two ERR? queries in a row give the code, then 0.
    if (mnemonic == "ERR") {
        const int code = error_;
        error_ = kNoError;
        return whole(code);
    }
    // Ratings are truncated, so the default model answers "ID SIMULATED 60V 10A".
    if (mnemonic == "ID") {
        return "SIMULATED " + whole(static_cast<int>(model_.ratedVoltage)) + "V " +
               whole(static_cast<int>(model_.ratedCurrent)) + "A";
    }
    return std::nullopt;
}

// Returns a code instead of touching error_, so execute alone decides what is recorded. The checks
// run in order, so a value above the rating is reported as out of range even when it also exceeds
// the soft limit.
int SimulatedSupply::set(std::string_view mnemonic, double value) {
    const bool known = mnemonic == "VSET" || mnemonic == "ISET" || mnemonic == "VMAX" ||
                       mnemonic == "IMAX" || mnemonic == "OVSET" || mnemonic == "DLY";
    // Negative analog values are out of range here; the whole-number settings reject negatives in
    // setWhole.
    if (known && value < 0) {
        return kOutOfRange;
    }
    if (mnemonic == "VSET" || mnemonic == "ISET") {
        const bool voltage = mnemonic == "VSET";
        if (value > (voltage ? model_.ratedVoltage : model_.ratedCurrent)) {
            return kOutOfRange;
        }
        if (value > (voltage ? settings_.vmax : settings_.imax)) {
            return kSoftLimit;
        }
        // While HOLD is 1, VSET and ISET only load the pending values that TRG applies later; the
        // soft limit is checked now and again at the trigger.
        double& target = settings_.hold == 1 ? (voltage ? pendingVset_ : pendingIset_)
                                             : (voltage ? settings_.vset : settings_.iset);
        target = value;
        return kNoError;
    }
    if (mnemonic == "VMAX" || mnemonic == "IMAX") {
        const bool voltage = mnemonic == "VMAX";
        if (value > (voltage ? model_.ratedVoltage : model_.ratedCurrent)) {
            return kOutOfRange;
        }
        // A soft limit may not drop below the present setting: with VSET 12, VMAX 10 is refused
        // with code 7 and VMAX stays as it was.
        if (value < (voltage ? settings_.vset : settings_.iset)) {
            return kImproperSoftLimit;
        }
        (voltage ? settings_.vmax : settings_.imax) = value;
        return kNoError;
    }
    if (mnemonic == "OVSET") {
        if (value > model_.ratedVoltage * kOvpHeadroom) {
            return kOutOfRange;
        }
        // Compared with the actual output, not with VSET: at VSET 20, ISET 1 and 10 Ω the output
        // is 10 V in constant current, so OVSET 15 is accepted.
        if (value < outputVoltage()) {
            return kOvpBelowOutput;
        }
        settings_.ovset = value;
        return kNoError;
    }
    if (mnemonic == "DLY") {
        if (value > kLongestDelay) {
            return kOutOfRange;
        }
        settings_.delay = value;
        return kNoError;
    }
    // The present setpoints are copied into the pending ones, so a TRG right after HOLD 1 changes
    // nothing.
    if (mnemonic == "HOLD") {
        pendingVset_ = settings_.vset;
        pendingIset_ = settings_.iset;
        return setWhole(settings_.hold, value, 1);
    }
    if (mnemonic == "OUT") return setWhole(settings_.out, value, 1);
    if (mnemonic == "AUXA") return setWhole(settings_.auxa, value, 1);
    if (mnemonic == "AUXB") return setWhole(settings_.auxb, value, 1);
    if (mnemonic == "SRQ") return setWhole(settings_.srq, value, 1);
    if (mnemonic == "LOC" && model_.hasLocalLockout) return setWhole(settings_.loc, value, 1);
    // Update trips on FOLD 1 in constant voltage and on FOLD 2 in constant current; 0 never trips.
    if (mnemonic == "FOLD") return setWhole(settings_.fold, value, 2);
    if (mnemonic == "MASK") return setWhole(settings_.mask, value, kHighestMaskWord);
    // Clears the given bits from the mask instead of replacing it; a refused value leaves bits at
    // 0, so the mask is unchanged.
    if (mnemonic == "UNMASK") {
        int bits = 0;
        const int code = setWhole(bits, value, kHighestMaskWord);
        settings_.mask &= ~bits;
        return code;
    }
    return kSyntax;
}

// Only whole values from 0 to highest pass: 1.0 sets 1, while 0.5, or 3 against a highest of 2, is
// out of range.
int SimulatedSupply::setWhole(int& target, double value, int highest) {
    if (value != std::floor(value) || value < 0 || value > highest) {
        return kOutOfRange;
    }
    target = static_cast<int>(value);
    return kNoError;
}

// VSET? at 12.5 V leaves "VSET 12.500\r\n" waiting.
void SimulatedSupply::reply(std::string_view mnemonic, const std::string& value) {
    reply_ = std::string(mnemonic) + " " + value + "\r\n";
}

// A short read takes the front of the reply and leaves the rest for the next read.
std::string SimulatedSupply::takeReply(std::size_t maxBytes) {
    const std::size_t length = std::min(maxBytes, reply_.size());
    std::string taken = reply_.substr(0, length);
    reply_.erase(0, length);
    return taken;
}

// Runs update so the ERR bit reaches the accumulated status at once.
void SimulatedSupply::replyNothing() {
    error_ = kNoQuery;
    update();
}

// A negative resistance is clamped to 0, a short, under which any VSET above 0 puts the supply in
// constant current.
void SimulatedSupply::setLoad(double ohms) {
    model_.loadOhms = std::max(0.0, ohms);
    update();
}

// A trip keeps the output off until RST or CLR, whatever OUT says.
bool SimulatedSupply::outputOn() const {
    return settings_.out == 1 && !ovTripped_ && !foldTripped_;
}

// Constant current applies when pushing ISET through the load would need more than VSET. At 10 Ω
// with VSET 12, ISET 1 gives 10 V and 1 A in constant current, while ISET 2 gives 12 V and 1.2 A
// in constant voltage.
bool SimulatedSupply::inConstantCurrent() const {
    return settings_.vset > settings_.iset * model_.loadOhms;
}

double SimulatedSupply::outputVoltage() const {
    const bool on = outputOn();
    if (!on) {
        return 0;
    }
    return inConstantCurrent() ? settings_.iset * model_.loadOhms : settings_.vset;
}

double SimulatedSupply::outputCurrent() const {
    const bool on = outputOn();
    if (!on) {
        return 0;
    }
    if (inConstantCurrent()) {
        return settings_.iset;
    }
    // With a 0 Ω load, constant voltage happens only at VSET 0, so this guard yields 0 A instead
    // of dividing by zero.
    return model_.loadOhms > 0 ? settings_.vset / model_.loadOhms : 0.0;
}

// REM is always set, CV or CC only while the output is on, and ERR while an error waits for ERR?.
int SimulatedSupply::status() const {
    int word = kREM;
    const bool on = outputOn();
    if (on) {
        word |= inConstantCurrent() ? kCC : kCV;
    }
    if (ovTripped_) word |= kOV;
    if (foldTripped_) word |= kFOLD;
    if (error_ != kNoError) word |= kERR;
    return word;
}

// Over-voltage is checked first, so one update sets at most one trip; nothing here clears a trip,
// so trips latch.
void SimulatedSupply::update() {
    const bool on = outputOn();
    if (on) {
        if (outputVoltage() > settings_.ovset) {
            ovTripped_ = true;
        } else if ((settings_.fold == 1 && !inConstantCurrent()) ||
                   (settings_.fold == 2 && inConstantCurrent())) {
            foldTripped_ = true;
        }
    }
    // ORed, never replaced, so anything any update saw stays in ASTS until it is read.
    accumulated_ |= status();
}

} // namespace simulator
