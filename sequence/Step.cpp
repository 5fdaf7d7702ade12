/*
 * Reads and writes sequence steps as CSV text and checks their values, always with a point as the
 * decimal separator. fromCsv splits the text into lines, checks the header, splits each later line
 * at commas, parses the three numbers with plainNumber and checks them with valueProblem. toCsv
 * writes them back with number(), whose output plainNumber reads again. beyondLimits is a separate
 * check against the instrument's maxima.
 */
#include "sequence/Step.h"

#include <array>
#include <charconv>
#include <cmath>

namespace sequence {
namespace {

// A plain decimal with a point: digits, at most one point, an optional leading minus.
std::optional<double> plainNumber(std::string_view text) {
    // Surrounding spaces and tabs are dropped, and a trailing carriage return too, so " 1.5\r" is
    // read as "1.5".
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    // Units or letters, as in "1.5V", are refused here. Text such as "1-2" passes this filter but
    // fails the full-length check below.
    if (text.empty() || text.find_first_not_of("0123456789.-+eE") != std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0;
    // std::from_chars takes a leading minus but not a plus, so one plus is skipped: "+2" reads as
    // 2. It also ignores the locale.
    const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be used: "1-2" parses as 1 and stops at the minus, so it is refused.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string number(double value) {
    // std::to_chars with no format gives the shortest text that reads back as the same double, so
    // 0.1 is written "0.1". 64 characters hold any double.
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

const char* fieldName(Field field) {
    switch (field) {
    case Field::Voltage: return "voltage";
    case Field::Current: return "current";
    case Field::Dwell: return "dwell";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        // Without a further comma, npos makes substr take the rest. "1,,2" gives "1", "" and "2",
        // and a trailing comma gives an empty last field.
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

} // namespace

std::optional<std::string> valueProblem(Field field, double value) {
    // Finiteness comes first because NaN fails every comparison and would otherwise pass the
    // checks below.
    if (!std::isfinite(value)) {
        return std::string("the ") + fieldName(field) + " must be a finite number";
    }
    if (value < 0) {
        return std::string("the ") + fieldName(field) + " cannot be negative";
    }
    if (field == Field::Dwell && value < kShortestDwellSeconds) {
        return std::string("the dwell must be at least 0.1 s");
    }
    if (field == Field::Dwell && value > kLongestDwellSeconds) {
        return std::string("the dwell must be at most 2592000 s (30 days)");
    }
    return std::nullopt;
}

std::string toCsv(const std::vector<Step>& steps) {
    std::string text = std::string(kCsvHeader) + "\n";
    for (const Step& step : steps) {
        text += number(step.voltage) + "," + number(step.current) + "," +
                number(step.dwellSeconds) + "," + (step.ramp ? "1" : "0") + "\n";
    }
    return text;
}

std::variant<std::vector<Step>, CsvError> fromCsv(std::string_view text) {
    std::vector<Step> steps;
    int lineNumber = 0;
    bool header = true;
    // Every line counts toward lineNumber, blank ones included, so an error names the file's own
    // line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The header must be exactly the first line, after its carriage return is removed. A blank
        // first line is refused.
        if (header) {
            if (line != kCsvHeader) {
                return CsvError{lineNumber, "the first line must be " + std::string(kCsvHeader)};
            }
            header = false;
            continue;
        }
        // Blank lines after the header are skipped, so a file with only the header gives an empty
        // list, not an error.
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != 4) {
            return CsvError{lineNumber,
                            "expected 4 fields, found " + std::to_string(fields.size())};
        }
        Step step;
        const std::array<std::pair<Field, double*>, 3> numbers = {
            std::pair{Field::Voltage, &step.voltage}, std::pair{Field::Current, &step.current},
            std::pair{Field::Dwell, &step.dwellSeconds}};
        // The checks run voltage, current, dwell in order. The first bad value ends the parse with
        // its field's name, and a value is stored only after both checks pass.
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::optional<double> value = plainNumber(fields[i]);
            if (!value) {
                return CsvError{lineNumber, std::string("the ") + fieldName(numbers[i].first) +
                                                " '" + std::string(fields[i]) +
                                                "' is not a number with a point"};
            }
            if (const auto problem = valueProblem(numbers[i].first, *value)) {
                return CsvError{lineNumber, *problem};
            }
            *numbers[i].second = *value;
        }
        // The ramp field is compared as it is, without the trimming numbers get, so "1 " is
        // refused.
        if (fields[3] != "0" && fields[3] != "1") {
            return CsvError{lineNumber,
                            "ramp must be 0 or 1, not '" + std::string(fields[3]) + "'"};
        }
        step.ramp = fields[3] == "1";
        steps.push_back(step);
    }
    // Still true only when the text had no line at all.
    if (header) {
        return CsvError{1, "the file is empty"};
    }
    return steps;
}

std::optional<std::string> beyondLimits(const std::vector<Step>& steps, double maxVoltage,
                                        double maxCurrent) {
    // Row numbers are step indices plus one, not file lines. Only the first step over a limit is
    // reported, with voltage checked before current.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string row = "row " + std::to_string(i + 1) + ": ";
        if (steps[i].voltage > maxVoltage) {
            return row + number(steps[i].voltage) + " V is above the instrument's limit of " +
                   number(maxVoltage) + " V";
        }
        if (steps[i].current > maxCurrent) {
            return row + number(steps[i].current) + " A is above the instrument's limit of " +
                   number(maxCurrent) + " A";
        }
    }
    return std::nullopt;
}

} // namespace sequence
