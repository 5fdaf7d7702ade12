#include "tango/SupplyAttributes.h"

#include "instrument/Kelvane.h"
#include "tango/SupplyState.h"

#include <stdexcept>

namespace tango_server {
namespace {

constexpr bool inQuantityOrder() {
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        if (static_cast<std::size_t>(kAttributeShapes[i].quantity) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inQuantityOrder(), "one row per quantity, in the order of Quantity");

// The conditions the panel's Fault Mask dialog offers: bits 0, 1, 3 to 7 and 10 to 12.
constexpr int kMaskableConditions = 0x1CFB;

Value fromReading(const Kelvane::Reading& reading) { return reading ? Value(*reading) : Value(); }

Value fromWord(const Kelvane::Word& word) { return word ? Value(*word) : Value(); }

Value fromSwitch(const Kelvane::Word& word) {
    if (!word || (*word != 0 && *word != 1)) {
        return {};
    }
    return *word == 1;
}

Value fromChoice(const Kelvane::Word& word) {
    if (!word || *word < 0 || *word >= static_cast<int16_t>(kFoldbackLabels.size())) {
        return {};
    }
    return *word;
}

} // namespace

const std::array<AttributeShape, kAttributeCount>& attributeShapes() { return kAttributeShapes; }

const AttributeShape* findAttribute(std::string_view name) {
    for (const AttributeShape& shape : kAttributeShapes) {
        if (shape.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), shape.name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return &shape;
        }
    }
    return nullptr;
}

const AttributeShape& shapeOf(Quantity quantity) {
    return kAttributeShapes.at(static_cast<std::size_t>(quantity));
}

Value readQuantity(Kelvane& supply, Quantity quantity) {
    switch (quantity) {
    case Quantity::Voltage: return fromReading(supply.VSET());
    case Quantity::Current: return fromReading(supply.ISET());
    case Quantity::OutputVoltage: return fromReading(supply.VOUT());
    case Quantity::OutputCurrent: return fromReading(supply.IOUT());
    case Quantity::VoltageLimit: return fromReading(supply.VMAX());
    case Quantity::CurrentLimit: return fromReading(supply.IMAX());
    case Quantity::OverVoltage: return fromReading(supply.OVSET());
    case Quantity::Delay: return fromReading(supply.DLY());
    case Quantity::Output: return fromSwitch(supply.OUT());
    case Quantity::Hold: return fromSwitch(supply.HOLD());
    case Quantity::AuxA: return fromSwitch(supply.AUXA());
    case Quantity::AuxB: return fromSwitch(supply.AUXB());
    case Quantity::Foldback: return fromChoice(supply.FOLD());
    case Quantity::FaultMask: return fromWord(supply.UNMASK());
    case Quantity::StatusRegister: return fromWord(supply.STS());
    case Quantity::AccumulatedStatus: return fromWord(supply.ASTS());
    case Quantity::FaultRegister: return fromWord(supply.FAULT());
    case Quantity::Faults: {
        const Kelvane::Word word = supply.FAULT();
        return word ? Value(faultNames(*word)) : Value();
    }
    case Quantity::Identity: {
        const std::string identity = supply.ID();
        const std::size_t first = identity.find_first_not_of(" \r\n");
        if (first == std::string::npos) {
            return {};
        }
        return identity.substr(first, identity.find_last_not_of(" \r\n") - first + 1);
    }
    case Quantity::ErrorRegister: return fromWord(supply.ERR());
    case Quantity::LocalLockout: {
        const Kelvane::Word word = supply.LOC();
        if (!word || *word < -1 || *word > 1) {
            return {};
        }
        return *word;
    }
    case Quantity::ServiceRequest: return fromSwitch(supply.SRQ());
    }
    return {};
}

void writeSetting(Kelvane& supply, Quantity quantity, const Value& value) {
    const auto number = [&value] { return std::get<double>(value); };
    const auto onOff = [&value] { return std::get<bool>(value) ? 1 : 0; };
    const auto word = [&value] { return static_cast<int>(std::get<int16_t>(value)); };
    switch (quantity) {
    case Quantity::Voltage: supply.VSET(number()); break;
    case Quantity::Current: supply.ISET(number()); break;
    case Quantity::VoltageLimit: supply.VMAX(number()); break;
    case Quantity::CurrentLimit: supply.IMAX(number()); break;
    case Quantity::OverVoltage: supply.OVSET(number()); break;
    case Quantity::Delay: supply.DLY(static_cast<float>(number())); break;
    case Quantity::Output: supply.OUT(onOff()); break;
    case Quantity::Hold: supply.HOLD(onOff()); break;
    case Quantity::AuxA: supply.AUXA(onOff()); break;
    case Quantity::AuxB: supply.AUXB(onOff()); break;
    case Quantity::Foldback: supply.FOLD(word()); break;
    case Quantity::FaultMask: {
        // As the panel's Fault Mask dialog sets it: everything unmasked, then the conditions
        // not to be reported masked.
        supply.Mask(0);
        supply.Mask(static_cast<int16_t>(kMaskableConditions & ~word()));
        break;
    }
    default: throw std::logic_error("not a writable attribute");
    }
}

} // namespace tango_server
