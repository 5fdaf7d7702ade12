/*
 * Implements the Kelvane instrument interface over a DeviceLink to a TANGO device, so the panel
 * drives a supply on a control system through the same members it uses on a bus. ConnectDevice
 * must come first: it makes the link through the opener, checks the device's class and state, then
 * reads its access and limits. Before that, or after it fails, the readers give nothing and the
 * setters -1. Each member maps to one attribute or command and goes through attempt, which traces
 * the call and reports failures. Only instrument refusals get through attempt, so that writeValue
 * keeps their code for the next ERR.
 */
#include "bus/tango/TangoKelvane.h"

#include "bus/ControlSystem.h"
#include "instrument/DriverFailure.h"

#include <charconv>
#include <cstdio>

namespace tango_client {
namespace {

// The report's first lines, as a bus's failures have them.
constexpr const char* kOpening = "Error opening device.";
constexpr const char* kSending = "Error Sending Command to Power Supply.";
constexpr const char* kReading = "Error reading from the power supply.";

// The conditions the Fault Mask dialog offers: a FaultMask write reports these but the masked.
constexpr int kMaskableConditions = 0x1CFB;
// The device's refusal of a setting that the instrument refused.
constexpr std::string_view kInstrumentError = "instrument error";

// Renders a value for traces and operation names. Numbers use 15 significant digits, so 0.1 shows
// as "0.1". Text is quoted, so an empty string is still visible.
std::string shown(const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        return "(invalid)";
    }
    if (const auto* number = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", *number);
        return text;
    }
    if (const auto* on = std::get_if<bool>(&value)) {
        return *on ? "true" : "false";
    }
    if (const auto* word = std::get_if<int16_t>(&value)) {
        return std::to_string(*word);
    }
    return "\"" + std::get<std::string>(value) + "\"";
}

// The argument as the instrument's command would carry it, read back as a number.
std::optional<double> numberOf(const Argument& value, Argument::Range range) {
    const std::optional<std::string> text = value.valueText(range);
    if (!text) {
        return std::nullopt;
    }
    // from_chars accepts no leading spaces, so they are skipped first. Trailing text fails the
    // whole parse: " 12.5" gives 12.5, but "12.5V" gives nothing.
    const std::size_t first = text->find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::nullopt;
    }
    double number = 0;
    const char* begin = text->data() + first;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

// With "above the maximum" in its description, this reason is taken as the soft-limit refusal.
constexpr std::string_view kAboveMaximum = "API_WAttrOutsideLimit";
constexpr int16_t kExceedsSoftLimit = 6;

} // namespace

// An instrument error carries the instrument's code at the head of its description. A write above
// an attribute's maximum maps to kExceedsSoftLimit, so it reaches ERR like a code from the
// instrument. Any other error is not a refusal.
std::optional<int16_t> refusalCode(const DeviceError& error) {
    if (error.reason() == kInstrumentError) {
        return instrumentCode(error.description());
    }
    if (error.reason() == kAboveMaximum &&
        error.description().find("above the maximum") != std::string::npos) {
        return kExceedsSoftLimit;
    }
    return std::nullopt;
}

// The description must start with a decimal number from 1 to 32767, followed directly by ':'. "12:
// range" gives 12, while "0: x", "-5: x", "12 range" and "abc" give nothing.
std::optional<int16_t> instrumentCode(const std::string& description) {
    int code = 0;
    const char* begin = description.data();
    const char* end = begin + description.size();
    const auto [stop, error] = std::from_chars(begin, end, code);
    // stop is checked against end before it is read, so a description that is only digits never
    // reads past its end.
    if (error != std::errc() || stop == end || *stop != ':' || code <= 0 || code > 32767) {
        return std::nullopt;
    }
    return static_cast<int16_t>(code);
}

TangoKelvane::TangoKelvane(Opener opener, CallTrace trace)
    : opener_(std::move(opener)), trace_(std::move(trace)) {}

// Runs one call timed from its start. The trace is given the outcome: a Value as shown, a string
// as it is, anything else as "done". A DeviceError is traced as failed. A refusal is rethrown for
// the caller; any other error is reported with `message` as the report's first line and gives
// nothing. Exceptions of other types pass out untraced.
template <typename Call>
auto TangoKelvane::attempt(const std::string& operation, const char* message, Call call)
    -> std::optional<decltype(call())> {
    DeviceCall traced{device_, operation, {}, false, std::chrono::steady_clock::now(), {}};
    const auto finish = [&] {
        if (!trace_) {
            return;
        }
        traced.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - traced.start);
        trace_(traced);
    };
    try {
        auto result = call();
        if constexpr (std::is_same_v<decltype(result), Value>) {
            traced.outcome = shown(result);
        } else if constexpr (std::is_same_v<decltype(result), std::string>) {
            traced.outcome = result;
        } else {
            traced.outcome = "done";
        }
        finish();
        return result;
    } catch (const DeviceError& error) {
        traced.outcome = error.reason() + ": " + error.description();
        traced.failed = true;
        finish();
        if (refusalCode(error)) {
            throw; // a setting the instrument refused: the caller keeps its code
        }
        instrument::reportFailure(
            {operation, message, 0, 0, 0, error.reason(), error.description()});
        return std::nullopt;
    }
}

// For a call stopped before it reaches the device. It is traced as failed with "(not sent)" and
// reported like a failed call.
void TangoKelvane::refuse(const std::string& operation, const std::string& reason,
                          const std::string& description, const char* message) {
    if (trace_) {
        trace_({device_,
                operation,
                reason + ": " + description + " (not sent)",
                true,
                std::chrono::steady_clock::now(),
                {}});
    }
    instrument::reportFailure({operation, message, 0, 0, 0, reason, description});
}

// Numeric bus addresses mean nothing on a control system, so this always returns -1. Devices are
// reached through ConnectDevice.
int16_t TangoKelvane::Connect(int16_t /*address*/) { return -1; }

int16_t TangoKelvane::ConnectDevice(const std::string& name) {
    // Everything from the previous device is cleared first, so a failed connection leaves no link
    // and no kept lockout, SRQ or error code.
    link_.reset();
    device_ = name;
    readOnly_ = false;
    settledError_.reset();
    lockout_.reset();
    serviceRequest_.reset();
    // The name is checked before the opener runs, so a malformed name is refused without asking
    // the control system.
    if (!bus::isDeviceName(name)) {
        refuse("connect", "not a device name",
               "'" + name + "' is not a TANGO device name (DOMAIN/FAMILY/MEMBER)", kOpening);
        return -1;
    }
    const auto opened = attempt("connect", kOpening, [&] {
        link_ = opener_(name);
        // The opener gives the link; the string only gives the trace an outcome.
        return std::string("proxy made");
    });
    if (!opened) {
        return -1;
    }
    const auto deviceClass = attempt("class", kOpening, [&] { return link_->className(); });
    if (!deviceClass) {
        // The link is dropped at each failing step, so the other members find no device and give
        // nothing or -1.
        link_.reset();
        return -1;
    }
    if (*deviceClass != kDeviceClass) {
        link_.reset();
        refuse("class", "not an " + kDeviceClass,
               name + " is a device of class " + *deviceClass +
                   "; the panel drives devices of "
                   "class " +
                   kDeviceClass,
               kOpening);
        return -1;
    }
    const auto state = attempt("state", kOpening, [&] { return link_->state(); });
    if (!state) {
        link_.reset();
        return -1;
    }
    // Asked once per connection. Writes and commands then refuse locally while it holds.
    readOnly_ = link_->readOnly();
    // As on a bus: the limits are read at connection, 0 when unreadable.
    maxVoltage_ = VMAX().value_or(0.0);
    maxCurrent_ = IMAX().value_or(0.0);
    return 1;
}

std::optional<Value> TangoKelvane::readValue(const std::string& attribute) {
    if (!link_) {
        return std::nullopt;
    }
    return attempt("read " + attribute, kReading, [&] { return link_->read(attribute); });
}

TangoKelvane::Reading TangoKelvane::readNumber(const std::string& attribute) {
    const auto value = readValue(attribute);
    // A value that is not a double, an invalid one included, counts as unreadable.
    if (const auto* number = value ? std::get_if<double>(&*value) : nullptr) {
        return *number;
    }
    return std::nullopt;
}

TangoKelvane::Word TangoKelvane::readWord(const std::string& attribute) {
    const auto value = readValue(attribute);
    if (!value) {
        return std::nullopt;
    }
    // Words come as int16_t, and switches are taken as words, so a switch attribute such as Output
    // reads as 1 or 0.
    if (const auto* word = std::get_if<int16_t>(&*value)) {
        return *word;
    }
    if (const auto* on = std::get_if<bool>(&*value)) {
        return static_cast<int16_t>(*on ? 1 : 0);
    }
    return std::nullopt;
}

int16_t TangoKelvane::writeValue(const std::string& attribute, const Value& value) {
    if (!link_) {
        return -1;
    }
    const std::string operation = "write " + attribute + " " + shown(value);
    // Refused without being sent. settledError_ is cleared so that the next ERR asks the device.
    if (readOnly_) {
        refuse(operation, "read-only access",
               "TANGO's access control lets this user only read " + device_ +
                   "; the setting was not sent",
               kSending);
        settledError_.reset();
        return -1;
    }
    try {
        const auto done = attempt(operation, kSending, [&] {
            link_->write(attribute, value);
            return true;
        });
        // The server reads the error register after each write: it is 0 now.
        settledError_ = done ? std::optional<int16_t>(0) : std::nullopt;
        return done ? 1 : -1;
    } catch (const DeviceError& refused) {
        // Delivered, and refused by the instrument: ERR tells the operator, as on a bus.
        settledError_ = refusalCode(refused);
        return 1;
    }
}

// A number shape is parsed in the 64-bit float range, while switches and words are parsed in the
// 16-bit range. A switch then takes only 0 or 1: a 2 returns -1 with nothing sent, and a 1 is
// written as true.
int16_t TangoKelvane::write(const std::string& attribute, const Argument& value, Shape shape) {
    const std::optional<double> number =
        numberOf(value, shape == Shape::Number ? Argument::Range::Float64 : Argument::Range::Int16);
    if (!number) {
        return -1; // not a number, or outside the member's values: nothing is sent
    }
    switch (shape) {
    case Shape::Number: return writeValue(attribute, *number);
    case Shape::Switch:
        if (*number != 0 && *number != 1) {
            return -1;
        }
        return writeValue(attribute, *number == 1);
    case Shape::Word: return writeValue(attribute, static_cast<int16_t>(*number));
    }
    return -1;
}

// Skips the write when the value equals the last value read. For example, after LOC() reads 1,
// LOC(1) returns 1 with nothing sent. lastRead is filled only by the matching reader and cleared
// by ConnectDevice.
int16_t TangoKelvane::writeUnlessUnchanged(const std::string& attribute, const Argument& value,
                                           Shape shape, std::optional<int16_t>& lastRead) {
    const std::optional<double> number = numberOf(value, Argument::Range::Int16);
    if (number && lastRead && *number == *lastRead) {
        return 1;
    }
    return write(attribute, value, shape);
}

// Commands take no argument. A read-only user is refused locally; otherwise the result is 1 when
// the call succeeds and -1 when attempt reports it failed.
int16_t TangoKelvane::run(const std::string& command) {
    if (!link_) {
        return -1;
    }
    if (readOnly_) {
        refuse("command " + command, "read-only access",
               "TANGO's access control lets this user only read " + device_ +
                   "; the command was not sent",
               kSending);
        return -1;
    }
    return attempt("command " + command, kSending,
                   [&] {
                       link_->command(command);
                       return true;
                   })
               ? 1
               : -1;
}

// The members, in the order of the class's interface: the README's table says the same.

TangoKelvane::Reading TangoKelvane::VSET() { return readNumber("Voltage"); }
// Each setter sends its Argument through write with the attribute's shape, and each reader reads
// the attribute of the same name.
double TangoKelvane::VSET(const Argument& value) { return write("Voltage", value, Shape::Number); }
TangoKelvane::Reading TangoKelvane::ISET() { return readNumber("Current"); }
double TangoKelvane::ISET(const Argument& value) { return write("Current", value, Shape::Number); }
TangoKelvane::Reading TangoKelvane::VOUT() { return readNumber("OutputVoltage"); }
TangoKelvane::Reading TangoKelvane::IOUT() { return readNumber("OutputCurrent"); }
// Also read by ConnectDevice to fill maxVoltage_, with 0 when unreadable.
TangoKelvane::Reading TangoKelvane::VMAX() { return readNumber("VoltageLimit"); }
double TangoKelvane::VMAX(const Argument& value) {
    return write("VoltageLimit", value, Shape::Number);
}
TangoKelvane::Reading TangoKelvane::IMAX() { return readNumber("CurrentLimit"); }
double TangoKelvane::IMAX(const Argument& value) {
    return write("CurrentLimit", value, Shape::Number);
}
TangoKelvane::Reading TangoKelvane::OVSET() { return readNumber("OverVoltage"); }
double TangoKelvane::OVSET(const Argument& value) {
    return write("OverVoltage", value, Shape::Number);
}
int16_t TangoKelvane::CLR() { return run("Clear"); }
int16_t TangoKelvane::RST() { return run("Reset"); }

TangoKelvane::Word TangoKelvane::LOC() {
    // What is read is kept so that LOC(value) can skip repeating it. An unreadable value clears
    // it, so the next write is sent.
    lockout_ = readWord("LocalLockout");
    return lockout_;
}

int16_t TangoKelvane::LOC(const Argument& value) {
    return writeUnlessUnchanged("LocalLockout", value, Shape::Word, lockout_);
}

TangoKelvane::Word TangoKelvane::OUT() { return readWord("Output"); }
int16_t TangoKelvane::OUT(const Argument& value) { return write("Output", value, Shape::Switch); }
TangoKelvane::Word TangoKelvane::STS() { return readWord("StatusRegister"); }
TangoKelvane::Word TangoKelvane::ASTS() { return readWord("AccumulatedStatus"); }
TangoKelvane::Word TangoKelvane::FAULT() { return readWord("FaultRegister"); }
TangoKelvane::Word TangoKelvane::AUXA() { return readWord("AuxA"); }
int16_t TangoKelvane::AUXA(const Argument& value) { return write("AuxA", value, Shape::Switch); }
TangoKelvane::Word TangoKelvane::AUXB() { return readWord("AuxB"); }
int16_t TangoKelvane::AUXB(const Argument& value) { return write("AuxB", value, Shape::Switch); }
TangoKelvane::Word TangoKelvane::FOLD() { return readWord("Foldback"); }
int16_t TangoKelvane::FOLD(const Argument& value) { return write("Foldback", value, Shape::Word); }
TangoKelvane::Word TangoKelvane::HOLD() { return readWord("Hold"); }
int16_t TangoKelvane::HOLD(const Argument& value) { return write("Hold", value, Shape::Switch); }
TangoKelvane::Word TangoKelvane::UNMASK() { return readWord("FaultMask"); }

int16_t TangoKelvane::UNMASK(const Argument& value) {
    return write("FaultMask", value, Shape::Word);
}

// With bits 0 there is nothing to mask, so nothing is sent and 1 is returned. Otherwise the
// maskable set without the given bits is written: bits 0x0001 write 0x1CFA. Bits outside
// kMaskableConditions change nothing.
int16_t TangoKelvane::Mask(int16_t bits) {
    // The Fault Mask dialog unmasks everything, then masks what is not to be reported; the
    // device's FaultMask write does both at once, with the conditions still reported.
    if (bits == 0) {
        return 1;
    }
    return writeValue("FaultMask", static_cast<int16_t>(kMaskableConditions & ~bits));
}

TangoKelvane::Word TangoKelvane::SRQ() {
    // Kept, as for LOC, so that SRQ(value) can skip an unchanged write.
    serviceRequest_ = readWord("ServiceRequest");
    return serviceRequest_;
}

int16_t TangoKelvane::SRQ(const Argument& value) {
    // A switch on the device (the instrument's SRQ is 0 or 1).
    return writeUnlessUnchanged("ServiceRequest", value, Shape::Switch, serviceRequest_);
}

// Trigger, like Clear and Reset, is a device command with no argument, refused for a read-only
// user.
int16_t TangoKelvane::TRG() { return run("Trigger"); }
TangoKelvane::Reading TangoKelvane::DLY() { return readNumber("Delay"); }
double TangoKelvane::DLY(const Argument& value) { return write("Delay", value, Shape::Number); }

// After a write through writeValue, settledError_ holds a code known without asking: 0 after an
// accepted write, or the refusal code after a refused one. It is returned once and then cleared,
// so the next ERR reads ErrorRegister from the device.
TangoKelvane::Word TangoKelvane::ERR() {
    if (settledError_) {
        const int16_t code = *settledError_;
        settledError_.reset();
        return code;
    }
    return readWord("ErrorRegister");
}

// Identity is read through attempt directly, since it is text. A failed or non-string reading
// gives an empty string.
std::string TangoKelvane::ID() {
    if (!link_) {
        return {};
    }
    const auto value = attempt("read Identity", kReading, [&] { return link_->read("Identity"); });
    if (!value || !std::holds_alternative<std::string>(*value)) {
        return {};
    }
    return std::get<std::string>(*value);
}

// Raw messages have no place on a control system: Write always returns -1, and ReadReply always
// gives nothing.
int16_t TangoKelvane::Write(std::string_view /*message*/) { return -1; }
std::optional<std::string> TangoKelvane::ReadReply() { return std::nullopt; }

} // namespace tango_client
