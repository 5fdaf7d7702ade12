#include "instrument/TraceText.h"

#include "instrument/GpibReportText.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace instrument {
namespace {

using gpib::trace::Call;
using gpib::trace::Record;

std::string callName(Call call) {
    switch (call) {
    case Call::Ibdev: return "ibdev";
    case Call::Ibclr: return "ibclr";
    case Call::Ibonl: return "ibonl";
    case Call::Ibwrt: return "ibwrt";
    case Call::Ibrd: return "ibrd";
    case Call::Ibln: return "ibln";
    case Call::RegisterGlobals: return "RegisterGpibGlobalsForThread";
    case Call::UnregisterGlobals: return "UnregisterGpibGlobalsForThread";
    case Call::Backend: return {};
    case Call::Device: return {};
    }
    return {};
}

std::string callText(const Record& record) {
    const auto& a = record.arguments;
    const auto n = [](long value) { return std::to_string(value); };
    switch (record.call) {
    case Call::Ibdev:
        return "ibdev(board " + n(a[0]) + ", pad " + n(a[1]) + ", sad " + n(a[2]) + ", tmo " +
               n(a[3]) + ", eot " + n(a[4]) + ", eos " + n(a[5]) + ")";
    case Call::Ibclr: return "ibclr(ud " + n(a[0]) + ")";
    case Call::Ibonl: return "ibonl(ud " + n(a[0]) + ", v " + n(a[1]) + ")";
    case Call::Ibwrt:
    case Call::Ibrd: return callName(record.call) + "(ud " + n(a[0]) + ", count " + n(a[1]) + ")";
    case Call::Ibln:
        return "ibln(ud " + n(a[0]) + ", pad " + n(a[1]) + ", sad " + n(a[2]) + ") listen " +
               n(a[3]);
    case Call::RegisterGlobals:
    case Call::UnregisterGlobals: return callName(record.call) + "()";
    case Call::Backend: return "  " + record.label; // under its driver call
    case Call::Device: return record.label;
    }
    return {};
}

std::string timeText(std::int64_t microseconds) {
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1'000'000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    std::array<char, 8> millis{};
    std::snprintf(millis.data(), millis.size(), ".%03d",
                  static_cast<int>((microseconds / 1000) % 1000));
    return std::string(text.data(), length) + millis.data();
}

std::string durationText(std::int64_t nanoseconds) {
    return std::to_string((nanoseconds + 500) / 1000) + " us";
}

// The error's name, only for a call that failed (the report's rule too).
std::string errorText(int status, int error) {
    if ((status & gpib::kERR) == 0) {
        return {};
    }
    const std::string_view name = gpibErrorMnemonic(error);
    return name.empty() ? std::to_string(error) : std::string(name);
}

std::string quotedCsv(const std::string& field) {
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

} // namespace

const std::vector<TraceField>& traceFields() {
    static const std::vector<TraceField> fields = {
        TraceField::Sequence, TraceField::Time, TraceField::Duration, TraceField::Address,
        TraceField::Call,     TraceField::Data, TraceField::Result,   TraceField::Status,
        TraceField::Error,    TraceField::Count};
    return fields;
}

std::string traceFieldName(TraceField field) {
    switch (field) {
    case TraceField::Sequence: return "#";
    case TraceField::Time: return "Time";
    case TraceField::Duration: return "Duration";
    case TraceField::Address: return "Address";
    case TraceField::Call: return "Call";
    case TraceField::Data: return "Data";
    case TraceField::Result: return "Result";
    case TraceField::Status: return "ibsta";
    case TraceField::Error: return "iberr";
    case TraceField::Count: return "ibcnt";
    }
    return {};
}

std::string traceFieldText(const Record& record, TraceField field, TraceData form) {
    const bool driverCall = record.call != Call::Backend;
    switch (field) {
    case TraceField::Sequence:
        return std::to_string(record.sequence) +
               (record.nested ? "." + std::to_string(record.nested) : std::string());
    case TraceField::Time: return timeText(record.wallClockMicroseconds);
    case TraceField::Duration: return driverCall ? durationText(record.durationNanoseconds) : "";
    case TraceField::Address:
        if (record.call == Call::Device) return record.device;
        return driverCall && record.address >= 0 ? std::to_string(record.address) : "";
    case TraceField::Call: return callText(record);
    case TraceField::Data:
        if (!record.hasData) return {};
        return form == TraceData::Hex ? hexBytes(record.data) : escapedBytes(record.data);
    case TraceField::Result: return driverCall ? std::to_string(record.result) : "";
    case TraceField::Status:
        return record.hasOutcome ? gpibStatusWord(gpib::sixteenBit(record.status)) : "";
    case TraceField::Error: return record.hasOutcome ? errorText(record.status, record.error) : "";
    case TraceField::Count: return record.hasOutcome ? std::to_string(record.count) : "";
    }
    return {};
}

std::string escapedBytes(std::string_view bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        case '"': text += "\\\""; break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
                text += escape.data();
            } else {
                text += c;
            }
        }
    }
    return text + "\"";
}

std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        std::array<char, 4> digits{};
        std::snprintf(digits.data(), digits.size(), "%02X", static_cast<unsigned char>(c));
        text += (text.empty() ? "" : " ") + std::string(digits.data());
    }
    return text;
}

std::string traceLine(const Record& record, TraceData form) {
    std::string line;
    for (const TraceField field : traceFields()) {
        const std::string text = traceFieldText(record, field, form);
        if (text.empty()) {
            continue;
        }
        const bool labelled = field == TraceField::Address || field == TraceField::Result ||
                              field == TraceField::Status || field == TraceField::Error ||
                              field == TraceField::Count;
        line += (line.empty() ? "" : "  ") +
                (labelled ? traceFieldName(field) + " " : std::string()) + text;
    }
    return line;
}

std::string traceCsvHeader() {
    std::string header;
    for (const TraceField field : traceFields()) {
        header += (header.empty() ? "" : ",") + quotedCsv(traceFieldName(field));
    }
    return header;
}

std::string traceCsvRow(const Record& record, TraceData form) {
    std::string row;
    bool first = true;
    for (const TraceField field : traceFields()) {
        row += (first ? "" : ",") + quotedCsv(traceFieldText(record, field, form));
        first = false;
    }
    return row;
}

} // namespace instrument
