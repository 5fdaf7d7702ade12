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
    ErrorRegister,
    LocalLockout,
    ServiceRequest,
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

// One row per quantity, in the order of Quantity.
inline constexpr std::array kAttributeShapes{
    AttributeShape{Quantity::Voltage, "Voltage", Kind::Number, true, "V", "%6.3f",
                   "output voltage setting (VSET)"},
    AttributeShape{Quantity::Current, "Current", Kind::Number, true, "A", "%6.3f",
                   "output current setting (ISET)"},
    AttributeShape{Quantity::OutputVoltage, "OutputVoltage", Kind::Number, false, "V", "%6.3f",
                   "measured output voltage (VOUT)"},
    AttributeShape{Quantity::OutputCurrent, "OutputCurrent", Kind::Number, false, "A", "%6.3f",
                   "measured output current (IOUT)"},
    AttributeShape{Quantity::VoltageLimit, "VoltageLimit", Kind::Number, true, "V", "%6.3f",
                   "voltage soft limit (VMAX)"},
    AttributeShape{Quantity::CurrentLimit, "CurrentLimit", Kind::Number, true, "A", "%6.3f",
                   "current soft limit (IMAX)"},
    AttributeShape{Quantity::OverVoltage, "OverVoltage", Kind::Number, true, "V", "%6.3f",
                   "over-voltage protection level (OVSET)"},
    AttributeShape{Quantity::Delay, "Delay", Kind::Number, true, "s", "%6.3f", "delay time (DLY)"},
    AttributeShape{Quantity::Output, "Output", Kind::Switch, true, "", "%d", "output switch (OUT)"},
    AttributeShape{Quantity::Hold, "Hold", Kind::Switch, true, "", "%d",
                   "hold until trigger (HOLD)"},
    AttributeShape{Quantity::AuxA, "AuxA", Kind::Switch, true, "", "%d",
                   "auxiliary switch A (AUXA)"},
    AttributeShape{Quantity::AuxB, "AuxB", Kind::Switch, true, "", "%d",
                   "auxiliary switch B (AUXB)"},
    AttributeShape{Quantity::Foldback, "Foldback", Kind::Choice, true, "", "%d",
                   "foldback mode: Off, CV or CC (FOLD)"},
    AttributeShape{Quantity::FaultMask, "FaultMask", Kind::Word, true, "", "%d",
                   "fault conditions reported (UNMASK); a write masks the others (MASK)"},
    AttributeShape{Quantity::StatusRegister, "StatusRegister", Kind::Word, false, "", "%d",
                   "status register (STS)"},
    AttributeShape{Quantity::AccumulatedStatus, "AccumulatedStatus", Kind::Word, false, "", "%d",
                   "accumulated status register (ASTS)"},
    AttributeShape{Quantity::FaultRegister, "FaultRegister", Kind::Word, false, "", "%d",
                   "fault register (FAULT)"},
    AttributeShape{Quantity::Faults, "Faults", Kind::Text, false, "", "%s",
                   "names of the set fault register bits"},
    AttributeShape{Quantity::Identity, "Identity", Kind::Text, false, "", "%s",
                   "identity text (ID)"},
    AttributeShape{Quantity::ErrorRegister, "ErrorRegister", Kind::Word, false, "", "%d",
                   "error register (ERR), as Check Error reads it: reading it clears it"},
    AttributeShape{Quantity::LocalLockout, "LocalLockout", Kind::Word, false, "", "%d",
                   "local lockout (LOC): 1 on, 0 off, -1 the supply has none"},
    AttributeShape{Quantity::ServiceRequest, "ServiceRequest", Kind::Switch, false, "", "%d",
                   "service request switch (SRQ)"},
};
inline constexpr std::size_t kAttributeCount = kAttributeShapes.size();

const std::array<AttributeShape, kAttributeCount>& attributeShapes();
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
