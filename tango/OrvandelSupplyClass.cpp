#include "tango/OrvandelSupplyClass.h"

#include "tango/OrvandelSupply.h"
#include "tango/SupplyAttributes.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tango_server {
namespace {

Tango::CmdArgType dataType(Kind kind) {
    switch (kind) {
    case Kind::Number: return Tango::DEV_DOUBLE;
    case Kind::Switch: return Tango::DEV_BOOLEAN;
    case Kind::Choice: return Tango::DEV_ENUM;
    case Kind::Word: return Tango::DEV_SHORT;
    case Kind::Text: return Tango::DEV_STRING;
    }
    return Tango::DEV_VOID;
}

// An archive event at least this often (ms) even when nothing changed.
constexpr const char* kArchivePeriodMs = "3600000";

// The smallest change of a polled attribute that is an event: the supply's step.
std::optional<std::string> eventStep(Quantity quantity) {
    switch (quantity) {
    case Quantity::OutputVoltage:
    case Quantity::OutputCurrent: return "0.001";
    case Quantity::FaultRegister: return "1";
    default: return std::nullopt;
    }
}

// "OutputVoltage" shown as "Output voltage".
std::string labelOf(std::string_view name) {
    std::string label;
    for (const char c : name) {
        if (std::isupper(static_cast<unsigned char>(c)) && !label.empty()) {
            label += ' ';
            label += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            label += c;
        }
    }
    return label;
}

// One attribute: reads and writes go to the device with the quantity they stand for.
class SupplyAttribute final : public Tango::Attr {
public:
    explicit SupplyAttribute(const AttributeShape& shape)
        : Tango::Attr(std::string(shape.name).c_str(), dataType(shape.kind),
                      shape.writable ? Tango::READ_WRITE : Tango::READ),
          quantity_(shape.quantity) {}

    void read(Tango::DeviceImpl* device, Tango::Attribute& attribute) override {
        static_cast<OrvandelSupply*>(device)->readAttribute(attribute, quantity_);
    }
    void write(Tango::DeviceImpl* device, Tango::WAttribute& attribute) override {
        static_cast<OrvandelSupply*>(device)->writeAttribute(attribute, quantity_);
    }
    bool is_allowed(Tango::DeviceImpl*, Tango::AttReqType) override { return true; }

private:
    Quantity quantity_;
};

class SupplyCommandEntry final : public Tango::Command {
public:
    SupplyCommandEntry(const char* commandName, SupplyCommand command)
        : Tango::Command(commandName, Tango::DEV_VOID, Tango::DEV_VOID, "", ""), command_(command) {
    }

    CORBA::Any* execute(Tango::DeviceImpl* device, const CORBA::Any&) override {
        static_cast<OrvandelSupply*>(device)->runCommand(command_);
        return new CORBA::Any();
    }
    bool is_allowed(Tango::DeviceImpl*, const CORBA::Any&) override { return true; }

private:
    SupplyCommand command_;
};

} // namespace

OrvandelSupplyClass* OrvandelSupplyClass::instance_ = nullptr;

OrvandelSupplyClass::OrvandelSupplyClass(std::string& className) : Tango::DeviceClass(className) {}

OrvandelSupplyClass::~OrvandelSupplyClass() { instance_ = nullptr; }

OrvandelSupplyClass* OrvandelSupplyClass::init(const char* className) {
    if (instance_ == nullptr) {
        std::string nameText(className);
        instance_ = new OrvandelSupplyClass(nameText);
    }
    return instance_;
}

OrvandelSupplyClass* OrvandelSupplyClass::instance() { return instance_; }

void OrvandelSupplyClass::attribute_factory(std::vector<Tango::Attr*>& attributes) {
    for (const AttributeShape& shape : attributeShapes()) {
        auto* attribute = new SupplyAttribute(shape);
        Tango::UserDefaultAttrProp properties;
        properties.set_description(std::string(shape.description).c_str());
        if (!shape.unit.empty()) {
            properties.set_unit(std::string(shape.unit).c_str());
            properties.set_standard_unit(std::string(shape.unit).c_str());
            properties.set_display_unit(std::string(shape.unit).c_str());
        }
        properties.set_format(std::string(shape.format).c_str());
        properties.set_label(labelOf(shape.name).c_str());
        if (shape.kind == Kind::Word || shape.quantity == Quantity::Identity ||
            shape.quantity == Quantity::Faults) {
            attribute->set_disp_level(Tango::EXPERT); // registers, masks and the identity
        }
        if (const std::optional<std::string> step = eventStep(shape.quantity)) {
            // Polled from the start: change and archive events without any configuration,
            // for every change the supply can show; the lab may set its own.
            properties.set_event_abs_change(step->c_str());
            properties.set_archive_event_abs_change(step->c_str());
            properties.set_archive_event_period(kArchivePeriodMs);
        }
        if (shape.kind == Kind::Choice) {
            std::vector<std::string> labels(kFoldbackLabels.begin(), kFoldbackLabels.end());
            properties.set_enum_labels(labels);
        }
        attribute->set_default_properties(properties);
        attributes.push_back(attribute);
    }
}

void OrvandelSupplyClass::command_factory() {
    command_list.push_back(new SupplyCommandEntry("On", SupplyCommand::On));
    command_list.push_back(new SupplyCommandEntry("Off", SupplyCommand::Off));
    command_list.push_back(new SupplyCommandEntry("Reset", SupplyCommand::Reset));
    command_list.push_back(new SupplyCommandEntry("Clear", SupplyCommand::Clear));
    command_list.push_back(new SupplyCommandEntry("Trigger", SupplyCommand::Trigger));
}

void OrvandelSupplyClass::device_factory(const Tango::DevVarStringArray* names) {
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        device_list.push_back(new OrvandelSupply(this, (*names)[i]));
    }
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        Tango::DeviceImpl* device = device_list[device_list.size() - names->length() + i];
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb) {
            export_device(device);
        } else {
            export_device(device, device->get_name().c_str());
        }
    }
}

} // namespace tango_server
