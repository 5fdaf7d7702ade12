#pragma once

#include "instrument/gpib/BusTrace.h"

#include <string>
#include <vector>

// The bus trace's records as text: the same fields for the window's columns, the trace file's
// lines, copied lines and CSV. Status and error are decoded as the failure report decodes them.
namespace instrument {

enum class TraceData { Text, Hex };

// In the order of the columns.
enum class TraceField {
    Sequence,
    Time,
    Duration,
    Address,
    Call,
    Data,
    Result,
    Status,
    Error,
    Count
};
const std::vector<TraceField>& traceFields();
std::string traceFieldName(TraceField field);
std::string traceFieldText(const gpib::trace::Record& record, TraceField field, TraceData form);

// Bytes with CR, LF, tabs, other control bytes and the backslash and the double quote escaped, in
// double quotes.
std::string escapedBytes(std::string_view bytes);
// Two hexadecimal digits a byte, separated by blanks.
std::string hexBytes(std::string_view bytes);

// One line of text, the fields in order, separated by two blanks; no line end.
std::string traceLine(const gpib::trace::Record& record, TraceData form);
std::string traceCsvHeader();
std::string traceCsvRow(const gpib::trace::Record& record, TraceData form);

} // namespace instrument
