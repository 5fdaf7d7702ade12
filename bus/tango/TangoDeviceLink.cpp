/*
 * Wraps a Tango::DeviceProxy so that callers see every failure of its calls only as a DeviceError.
 * Class and state queries, reads, writes and commands go through withReconnection. That function
 * retries once, about a second later, when TANGO says a reconnection is still being held back.
 * Their failures are then turned by rethrowAsDeviceError into the first error's reason and
 * description. read maps the attribute's data type onto Value, and gives the empty alternative for
 * an invalid or empty reading.
 */
#include "bus/tango/TangoDeviceLink.h"

#include <tango.h>

#include <chrono>
#include <thread>

namespace tango_client {

// Must be called while an exception is being handled: the bare throw rethrows it so the catches
// below can convert it. An exception of any other type passes out unchanged.
void rethrowAsDeviceError() {
    try {
        throw;
    } catch (const Tango::DevFailed& failed) {
        // Even a DevFailed with an empty error list becomes a DeviceError, so callers never meet
        // the library's own type.
        if (failed.errors.length() == 0) {
            throw DeviceError("DevFailed", "the call failed without a reason");
        }
        // The first error is the one the caller met; those after it say where it came from.
        throw DeviceError(failed.errors[0].reason.in(), failed.errors[0].desc.in());
    } catch (const CORBA::Exception& exception) {
        // _name() gives the CORBA exception's type name, which stands in as the description.
        throw DeviceError("CORBA", exception._name());
    }
}

namespace {

// TANGO lets a proxy try to reach a device that went away once a second. An action that comes
// sooner (the operator's Retry as soon as the server is back) waits for its turn once instead
// of failing with "the connection request was delayed".
bool reconnectionDelayed(const Tango::DevFailed& failed) {
    // Every error in the chain is searched, so the delay is found wherever it sits in the list.
    for (CORBA::ULong i = 0; i < failed.errors.length(); ++i) {
        if (std::string(failed.errors[i].desc.in()).find("connection request was delayed") !=
            std::string::npos) {
            return true;
        }
    }
    return false;
}

// Calls `call` at most twice. Any DevFailed other than the delayed reconnection passes straight
// out, and the second attempt's result or exception is final.
template <typename Call> auto withReconnection(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const Tango::DevFailed& failed) {
        if (!reconnectionDelayed(failed)) {
            throw;
        }
    }
    // 1050 ms is just over the one-second spacing, so the retry falls after the proxy's next
    // allowed attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    return call();
}

} // namespace

TangoDeviceLink::TangoDeviceLink(const std::string& fullName) {
    try {
        std::string name = fullName; // the library takes names it may change
        proxy_ = std::make_unique<Tango::DeviceProxy>(name);
    } catch (...) {
        rethrowAsDeviceError();
    }
}

TangoDeviceLink::~TangoDeviceLink() = default;

std::string TangoDeviceLink::className() {
    try {
        // info() asks the device itself for its details, and only the class name is kept.
        return withReconnection([this] { return proxy_->info().dev_class; });
    } catch (...) {
        rethrowAsDeviceError();
    }
}

std::string TangoDeviceLink::state() {
    try {
        // DevStateName maps the state enum to its name, so Tango::ON becomes "ON".
        return Tango::DevStateName[withReconnection([this] { return proxy_->state(); })];
    } catch (...) {
        rethrowAsDeviceError();
    }
}

bool TangoDeviceLink::readOnly() { return proxy_->get_access_control() == Tango::ACCESS_READ; }

Value TangoDeviceLink::read(const std::string& attribute) {
    try {
        std::string name = attribute;
        Tango::DeviceAttribute got =
            withReconnection([this, &name] { return proxy_->read_attribute(name); });
        // An invalid quality and a reading with no value both come back as std::monostate.
        if (got.get_quality() == Tango::ATTR_INVALID || got.is_empty()) {
            return {};
        }
        switch (got.get_type()) {
        case Tango::DEV_DOUBLE: {
            Tango::DevDouble number = 0;
            got >> number;
            return number;
        }
        case Tango::DEV_BOOLEAN: {
            Tango::DevBoolean on = false;
            got >> on;
            return static_cast<bool>(on);
        }
        // An enum attribute is read as a short, so its index comes back as an int16_t, like a
        // word.
        case Tango::DEV_SHORT:
        case Tango::DEV_ENUM: {
            Tango::DevShort word = 0;
            got >> word;
            return static_cast<int16_t>(word);
        }
        case Tango::DEV_STRING: {
            std::string text;
            got >> text;
            return text;
        }
        default:
            // This error is raised here, and the DeviceError catch below passes it on as it is.
            throw DeviceError("unexpected type", attribute + " is not of a type the panel reads");
        }
    } catch (const DeviceError&) {
        throw;
    } catch (...) {
        rethrowAsDeviceError();
    }
}

void TangoDeviceLink::write(const std::string& attribute, const Value& value) {
    try {
        std::string name = attribute;
        Tango::DeviceAttribute setting;
        // Only double, bool and int16_t values are written. A string or an empty Value is refused
        // before anything is sent.
        if (const auto* number = std::get_if<double>(&value)) {
            setting = Tango::DeviceAttribute(name, static_cast<Tango::DevDouble>(*number));
        } else if (const auto* on = std::get_if<bool>(&value)) {
            setting = Tango::DeviceAttribute(name, static_cast<Tango::DevBoolean>(*on));
        } else if (const auto* word = std::get_if<int16_t>(&value)) {
            setting = Tango::DeviceAttribute(name, static_cast<Tango::DevShort>(*word));
        } else {
            throw DeviceError("unexpected type", attribute + " takes no value of this type");
        }
        // write_attribute returns nothing, so withReconnection returns void here.
        withReconnection([this, &setting] { proxy_->write_attribute(setting); });
    } catch (const DeviceError&) {
        throw;
    } catch (...) {
        rethrowAsDeviceError();
    }
}

void TangoDeviceLink::command(const std::string& name) {
    try {
        std::string command = name;
        withReconnection([this, &command] { return proxy_->command_inout(command); });
    } catch (...) {
        rethrowAsDeviceError();
    }
}

} // namespace tango_client
