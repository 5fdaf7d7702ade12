#pragma once

#include "tango/DeviceProperties.h"
#include "tango/SettingRanges.h"
#include "tango/SupplyAttributes.h"
#include "tango/SupplyState.h"

#include <tango.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace session {
struct Outcome;
class Session;
} // namespace session

// One supply of the bus as a device of the control system. TANGO calls it from threads of its
// own (clients' requests and its polling), one call at a time per device, under the device's
// monitor; every word to the supply goes through the server's bus owner on the bus thread, in
// the device's session. Connecting runs on the bus thread while TANGO's calls go on: its
// results wait in the device's link until the next call takes them, so nothing but TANGO's
// own threads ever touches the device or waits for its monitor, and Init never waits for the
// bus. TANGO polls State, OutputVoltage, OutputCurrent and FaultRegister and sends their
// events.
namespace tango_server {

enum class SupplyCommand { On, Off, Reset, Clear, Trigger };

class OrvandelSupply final : public Tango::Device_5Impl {
public:
    OrvandelSupply(Tango::DeviceClass* deviceClass, const char* name);
    ~OrvandelSupply() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;
    void read_attr_hardware(std::vector<long>& attributes) override;

    void readAttribute(Tango::Attribute& attribute, Quantity quantity);
    void writeAttribute(Tango::WAttribute& attribute, Quantity quantity);
    void runCommand(SupplyCommand command);

    // How long a client's request may wait for the bus before it is dropped: below the
    // clients' usual 3 s time-out.
    static constexpr std::chrono::milliseconds kStartWithin{2500};
    // The same for TANGO's polling (State and the polled readings): it holds the device's
    // monitor while it waits, so a client's request behind it still gets its answer within
    // its own 3 s; a poll the bus could not take keeps the last state, or is a "bus busy".
    static constexpr std::chrono::milliseconds kPollStartWithin{250};

    // The attributes TANGO polls from the start.
    static constexpr std::array<const char*, 4> kPolled{"State", "OutputVoltage", "OutputCurrent",
                                                        "FaultRegister"};

    enum class Phase { Unconfigured, Connecting, NoInstrument, Connected };

    // What the device and its connection on the bus thread share. A new one per Init: a
    // connection still running for an earlier one writes into its own.
    struct Link {
        std::mutex mutex; // guards everything below
        Phase phase = Phase::Unconfigured;
        std::optional<Unreachable> problem; // configuration, no instrument, last driver failure
        std::chrono::steady_clock::time_point nextTry; // with NoInstrument
        SupplyLook look;
        SoftLimits limits;
        // The settings as last read from the supply, and how often they were read: the device
        // makes them the attributes' set values once per reading.
        std::array<Value, kAttributeCount> settings{};
        int settingsReadings = 0;
    };

private:
    void readProperties(Link& link);
    void startPolling();
    // Connects in the device's session; a session that held a supply lets it go first.
    void startConnecting();
    // The supply stopped answering: UNKNOWN, and tries again every ReconnectPeriod.
    void lostSupply(const Unreachable& why);
    // Takes what a reading of the settings brought (with the monitor held, as in every call).
    void takeSettings();
    void setWriteValue(Quantity quantity, const Value& value);
    void setRange(Quantity quantity, const SoftLimits& limits);
    // The soft limits as the alarm levels of the settings and of the readings behind them.
    void setAlarmLevels(const SoftLimits& limits);

    // Raises the outcome's failure as the client's exception (and keeps it for the state).
    void raiseIfFailed(const session::Outcome& outcome, const char* origin,
                       std::chrono::milliseconds startWithin = kStartWithin);
    // Raises "not connected" with the status unless the supply is connected.
    void requireConnection(const char* origin);
    StateAndStatus lockedState();

    DeviceProperties properties_;
    std::shared_ptr<session::Session> session_; // while configured
    std::shared_ptr<Link> link_;
    int settingsTaken_ = 0;
    std::optional<SupplyState> loggedState_; // the state last told to TANGO's logging

    // The values of one read call, handed to TANGO from member storage.
    std::array<Value, kAttributeCount> read_{};
    std::array<Tango::DevDouble, kAttributeCount> doubles_{};
    std::array<Tango::DevBoolean, kAttributeCount> switches_{};
    std::array<Tango::DevShort, kAttributeCount> words_{};
    std::array<std::string, kAttributeCount> texts_{};
    std::array<Tango::DevString, kAttributeCount> textPointers_{};
};

} // namespace tango_server
