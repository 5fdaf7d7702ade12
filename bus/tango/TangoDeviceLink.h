#pragma once

#include "bus/tango/DeviceLink.h"

#include <memory>
#include <string>

namespace Tango {
class DeviceProxy;
}

// A device reached through TANGO's client library, on the bus thread. Its failures come back
// as DeviceError with the first error's reason and description.
namespace tango_client {

class TangoDeviceLink final : public DeviceLink {
public:
    // The device by its full name (tango://HOST:PORT/DOMAIN/FAMILY/MEMBER[#dbase=no]).
    explicit TangoDeviceLink(const std::string& fullName);
    ~TangoDeviceLink() override;

    std::string className() override;
    std::string state() override;
    bool readOnly() override;
    Value read(const std::string& attribute) override;
    void write(const std::string& attribute, const Value& value) override;
    void command(const std::string& name) override;

private:
    std::unique_ptr<Tango::DeviceProxy> proxy_;
};

// A DeviceError from whatever the client library threw.
[[noreturn]] void rethrowAsDeviceError();

} // namespace tango_client
