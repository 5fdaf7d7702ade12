#pragma once

#include "bus/tango/DeviceLink.h"
#include "instrument/Kelvane.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The power supply served as an OrvandelSupply device of a TANGO control system: each member
// reads or writes the device's attribute for the same field, or runs its command (the README's
// table). A failed call is shown in the same Retry/Cancel report as a driver failure on a bus,
// with the control system's reason and description instead of ibsta and iberr.
namespace tango_client {

// One call to the device, for the Bus Trace: what was asked, what came back, how long it took.
struct DeviceCall {
    std::string device;    // lab/supply/2
    std::string operation; // "read OutputVoltage", "write Voltage", "command Reset", "class"
    std::string outcome;   // the value, "done", or "REASON: DESCRIPTION"
    bool failed = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::microseconds duration{0};
};

class TangoKelvane final : public Kelvane {
public:
    // Opens the link to a device by its name (throws DeviceError when it cannot).
    using Opener = std::function<std::unique_ptr<DeviceLink>(const std::string& name)>;
    using CallTrace = std::function<void(const DeviceCall&)>;

    inline static const std::string kDeviceClass = "OrvandelSupply";

    explicit TangoKelvane(Opener opener, CallTrace trace = {});

    double MaxVoltage() const override { return maxVoltage_; }
    double MaxCurrent() const override { return maxCurrent_; }
    // A control system's supplies have names, not addresses: -1, nothing sent.
    int16_t Connect(int16_t address) override;
    // The device is made, its class must be OrvandelSupply, its state is read, then the limits;
    // a device of another class is refused with the reason, and nothing else is sent to it.
    int16_t ConnectDevice(const std::string& name) override;
    bool ReadOnlyAccess() const override { return readOnly_; }

    Reading VSET() override;
    double VSET(const Argument& value) override;
    Reading ISET() override;
    double ISET(const Argument& value) override;
    Reading VOUT() override;
    Reading IOUT() override;
    Reading VMAX() override;
    double VMAX(const Argument& value) override;
    Reading IMAX() override;
    double IMAX(const Argument& value) override;
    Reading OVSET() override;
    double OVSET(const Argument& value) override;
    int16_t CLR() override;
    int16_t RST() override;
    Word LOC() override;
    int16_t LOC(const Argument& value) override;
    Word OUT() override;
    int16_t OUT(const Argument& value) override;
    Word STS() override;
    Word ASTS() override;
    Word FAULT() override;
    Word AUXA() override;
    int16_t AUXA(const Argument& value) override;
    Word AUXB() override;
    int16_t AUXB(const Argument& value) override;
    Word FOLD() override;
    int16_t FOLD(const Argument& value) override;
    Word HOLD() override;
    int16_t HOLD(const Argument& value) override;
    Word UNMASK() override;
    int16_t UNMASK(const Argument& value) override;
    int16_t Mask(int16_t bits) override;
    Word SRQ() override;
    int16_t SRQ(const Argument& value) override;
    int16_t TRG() override;
    Reading DLY() override;
    double DLY(const Argument& value) override;
    // The code the device refused the last setting with; else the device's error register.
    Word ERR() override;
    std::string ID() override;

    // The instrument's own language goes over a bus only: -1 and nothing, nothing sent.
    int16_t Write(std::string_view message) override;
    std::optional<std::string> ReadReply() override;

private:
    enum class Shape { Number, Switch, Word };

    // One call, timed and traced; a DeviceError is reported (with `message` as the report's
    // first line) and gives nothing.
    template <typename Call>
    auto attempt(const std::string& operation, const char* message, Call call)
        -> std::optional<decltype(call())>;

    // The attribute's value, or none after a failure (reported as a reading's).
    std::optional<Value> readValue(const std::string& attribute);
    Reading readNumber(const std::string& attribute);
    Word readWord(const std::string& attribute);
    // The setting, converted for the attribute's shape; 1 when the device took it or refused it
    // with the instrument's code (ERR tells then, as on a bus), else -1.
    int16_t write(const std::string& attribute, const Argument& value, Shape shape);
    int16_t writeValue(const std::string& attribute, const Value& value);
    int16_t writeUnlessUnchanged(const std::string& attribute, const Argument& value, Shape shape,
                                 std::optional<int16_t>& lastRead);
    int16_t run(const std::string& command);
    void refuse(const std::string& operation, const std::string& reason,
                const std::string& description, const char* message);

    Opener opener_;
    CallTrace trace_;
    std::unique_ptr<DeviceLink> link_;
    std::string device_;
    bool readOnly_ = false;
    double maxVoltage_ = 0;
    double maxCurrent_ = 0;
    // What the device said of the last setting: its error register is read by the server right
    // after each write, so the code (or 0) is known here until ERR takes it.
    std::optional<int16_t> settledError_;
    // The last values read of LocalLockout and ServiceRequest: the Switches dialog writes back
    // every switch, and one left as it was is not sent (a server may offer these two for
    // reading only).
    std::optional<int16_t> lockout_, serviceRequest_;
};

// The instrument's code in a refusal's description ("7: Improper Soft Limit."), if it has one.
std::optional<int16_t> instrumentCode(const std::string& description);
// The instrument's code for a setting the device refused: the instrument's own refusal, or a
// value above the attribute's maximum, which the server sets to the instrument's soft limit
// (the instrument says 6, "Attemp to Exceed Soft Limits.", for it). Nothing for any other
// failure.
std::optional<int16_t> refusalCode(const DeviceError& error);

} // namespace tango_client
