#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A sequence of output settings: each step applied with the panel's Set Output commands and
// held for its dwell, or (ramp) reached in a straight line from the previous step's values
// over its dwell.
namespace sequence {

struct Step {
    double voltage = 0;
    double current = 0;
    double dwellSeconds = 1;
    bool ramp = false;
    bool operator==(const Step&) const = default;
};

inline constexpr double kShortestDwellSeconds = 0.1;
// 30 days: a run's times stay exact in doubles and its waits in the timers' range.
inline constexpr double kLongestDwellSeconds = 30.0 * 24 * 3600;

enum class Field { Voltage, Current, Dwell };

// Why a value cannot stand in a step's field (negative, not finite, a dwell under 0.1 s or
// over 30 days), or nothing when it can.
std::optional<std::string> valueProblem(Field field, double value);

// The file form: a header line "voltage_V,current_A,dwell_s,ramp", then one step a line, a
// point as the decimal separator whatever the locale, ramp 0 or 1.
inline constexpr std::string_view kCsvHeader = "voltage_V,current_A,dwell_s,ramp";
std::string toCsv(const std::vector<Step>& steps);

struct CsvError {
    int line; // 1 for the header
    std::string reason;
};
std::variant<std::vector<Step>, CsvError> fromCsv(std::string_view text);

// The first step beyond the instrument's limits, as "row N: ..." (rows count from 1).
std::optional<std::string> beyondLimits(const std::vector<Step>& steps, double maxVoltage,
                                        double maxCurrent);

} // namespace sequence
