#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class Kelvane;

// The device's attributes and the instrument members behind each: a read is the query the
// panel makes for the same field, a write the panel's setting followed by the error register.
// Runs on the bus thread, on the device's own instrument object. No ORB here.
namespace tango_server {

enum class Quantity {
    Voltage,
    Current,
    OutputVoltage,
    OutputCurrent,
    VoltageLimit,
    CurrentLimit,
    OverVoltage,
    Delay,
    Output,
    Hold,
    AuxA,
    AuxB,
    Foldback,
    FaultMask,
    StatusRegister,
    AccumulatedStatus,
    FaultRegister,
    Faults,
    Identity,
};

enum class Kind { Number, Switch, Choice, Word, Text };

struct AttributeShape {
    Quantity quantity;
    std::string_view name;
    Kind kind;
    bool writable;
    std::string_view unit;   // empty: none
    std::string_view format; // printf form the clients show the value with
    std::string_view description;
};

inline constexpr std::array<std::string_view, 3> kFoldbackLabels{"Off", "CV", "CC"};

const std::array<AttributeShape, 19>& attributeShapes();
const AttributeShape* findAttribute(std::string_view name);
const AttributeShape& shapeOf(Quantity quantity);

// A value as the device hands it on: a number (V, A, s), a switch, a choice or register word
// (16-bit), text; nothing when the instrument gave no usable reply.
using Value = std::variant<std::monostate, double, bool, int16_t, std::string>;

// One query, as the panel makes it ("FAULT?" for both the register and its bit names).
Value readQuantity(Kelvane& supply, Quantity quantity);

// The setting as the panel writes it (the caller then reads the error register). A value of the
// wrong kind for the quantity is a programming error.
void writeSetting(Kelvane& supply, Quantity quantity, const Value& value);

} // namespace tango_server
