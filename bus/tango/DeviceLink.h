#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

// One TANGO device as the supply's instrument object uses it: its class and state, attributes
// read and written, commands run. The plugin's link goes through the client library; the tests
// give one of their own. A failed call throws DeviceError.
namespace tango_client {

// An attribute's value: a number (V, A, s), a switch, a word or choice (16 bits), text; nothing
// when the device marks it invalid (the instrument gave no usable reply).
using Value = std::variant<std::monostate, double, bool, int16_t, std::string>;

// The first error of a failed call, as the control system reports it.
class DeviceError : public std::runtime_error {
public:
    DeviceError(std::string reason, std::string description)
        : std::runtime_error(reason + ": " + description), reason_(std::move(reason)),
          description_(std::move(description)) {}
    const std::string& reason() const { return reason_; }
    const std::string& description() const { return description_; }

private:
    std::string reason_;
    std::string description_;
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;
    // The device's class, from the device itself.
    virtual std::string className() = 0;
    // "ON", "OFF", "ALARM", "FAULT", ...
    virtual std::string state() = 0;
    // Whether the control system's access control lets this user only read.
    virtual bool readOnly() = 0;
    virtual Value read(const std::string& attribute) = 0;
    virtual void write(const std::string& attribute, const Value& value) = 0;
    virtual void command(const std::string& name) = 0;
};

} // namespace tango_client
