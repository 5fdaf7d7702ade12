#pragma once

#include "tango/DeviceProperties.h"
#include "tango/SupplyAttributes.h"
#include "tango/SupplyState.h"

#include <tango.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace session {
struct Outcome;
class Session;
} // namespace session

// One supply of the bus as a device of the control system. TANGO calls it from threads of its
// own, one call at a time per device; every word to the supply goes through the server's bus
// owner on the bus thread, in the device's session. Its sampling thread connects, then looks at
// the output every SamplingPeriod and pushes the change events.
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

private:
    enum class Phase { Unconfigured, Connecting, NoInstrument, Connected };

    void readProperties();
    void sampling();
    bool connect();
    void sample();
    void applyLimits(double maxVoltage, double maxCurrent);
    void pushChanges(const std::optional<double>& voltage, const std::optional<double>& current,
                     StateAndStatus state);

    // Raises the outcome's failure as the client's exception (and keeps it for the state).
    void raiseIfFailed(const session::Outcome& outcome, const char* origin);
    // Raises "not connected" with the status unless the supply is connected.
    void requireConnection(const char* origin);
    StateAndStatus currentState(); // with mutex_ held
    StateAndStatus lockedState();

    DeviceProperties properties_;
    std::shared_ptr<session::Session> session_; // while configured

    std::mutex mutex_; // guards what the sampling thread and the clients' calls share, below
    Phase phase_ = Phase::Unconfigured;
    std::optional<Unreachable> problem_; // configuration, no instrument, last driver failure
    SupplyLook look_;
    std::condition_variable wake_;
    bool stopping_ = false;

    std::thread sampler_;

    // What the sampling thread pushed last.
    std::optional<double> pushedVoltage_, pushedCurrent_;
    std::optional<int16_t> pushedFaults_;
    std::optional<SupplyState> pushedState_;

    // The values of one read call, handed to TANGO from member storage.
    std::array<Value, 19> read_{};
    std::array<Tango::DevDouble, 19> doubles_{};
    std::array<Tango::DevBoolean, 19> switches_{};
    std::array<Tango::DevShort, 19> words_{};
    std::array<std::string, 19> texts_{};
    std::array<Tango::DevString, 19> textPointers_{};
    Tango::DevState stateValue_ = Tango::UNKNOWN;
};

} // namespace tango_server
