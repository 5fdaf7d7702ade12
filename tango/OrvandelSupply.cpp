#include "tango/OrvandelSupply.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "tango/ServerBus.h"

#include <algorithm>

namespace tango_server {
namespace {

constexpr const char* kDriverFailure = "driver failure";
constexpr const char* kInstrumentError = "instrument error";
constexpr const char* kNotConnected = "not connected";
constexpr const char* kBusBusy = "bus busy";

Tango::DevState tangoState(SupplyState state) {
    switch (state) {
    case SupplyState::On: return Tango::ON;
    case SupplyState::Off: return Tango::OFF;
    case SupplyState::Alarm: return Tango::ALARM;
    case SupplyState::Fault: return Tango::FAULT;
    case SupplyState::Init: return Tango::INIT;
    }
    return Tango::UNKNOWN;
}

std::size_t slot(Quantity quantity) { return static_cast<std::size_t>(quantity); }

std::optional<std::string> propertyText(Tango::DbDatum& datum) {
    if (datum.is_empty()) {
        return std::nullopt;
    }
    std::string text;
    datum >> text;
    return text;
}

// One omniORB thread identity for a thread TANGO did not start, for as long as it runs.
class OmniThreadIdentity {
public:
    OmniThreadIdentity() : dummy_(omni_thread::self() == nullptr) {
        if (dummy_) {
            omni_thread::create_dummy();
        }
    }
    ~OmniThreadIdentity() {
        if (dummy_) {
            omni_thread::release_dummy();
        }
    }
    OmniThreadIdentity(const OmniThreadIdentity&) = delete;
    OmniThreadIdentity& operator=(const OmniThreadIdentity&) = delete;

private:
    bool dummy_;
};

} // namespace

OrvandelSupply::OrvandelSupply(Tango::DeviceClass* deviceClass, const char* name)
    : Tango::Device_5Impl(deviceClass, name) {
    init_device();
}

OrvandelSupply::~OrvandelSupply() { delete_device(); }

void OrvandelSupply::readProperties() {
    Tango::DbData data;
    data.push_back(Tango::DbDatum("Bus"));
    data.push_back(Tango::DbDatum("Address"));
    data.push_back(Tango::DbDatum("SamplingPeriod"));
    if (Tango::Util::_UseDb) {
        get_db_device()->get_property(data);
    }
    const auto parsed =
        parseDeviceProperties(propertyText(data[0]), propertyText(data[1]), propertyText(data[2]));
    if (const auto* wrong = std::get_if<PropertyError>(&parsed)) {
        problem_ = Unreachable{"configuration", wrong->reason};
        if (!Tango::Util::_UseDb) {
            problem_->text += " (without a database a device has no properties: give them in a "
                              "property file with -file=, or in the database)";
        }
        return;
    }
    properties_ = std::get<DeviceProperties>(parsed);
    if (auto refused = ServerBus::instance().join(properties_.bus, properties_.address)) {
        problem_ = Unreachable{"configuration", *refused};
        return;
    }
    phase_ = Phase::Connecting;
}

void OrvandelSupply::init_device() {
    {
        const std::lock_guard lock(mutex_);
        phase_ = Phase::Unconfigured;
        problem_.reset();
        look_ = {};
        stopping_ = false;
        readProperties();
    }
    pushedVoltage_.reset();
    pushedCurrent_.reset();
    pushedFaults_.reset();
    pushedState_.reset();
    for (const char* name : {"OutputVoltage", "OutputCurrent", "FaultRegister", "State"}) {
        set_change_event(name, true, false);
    }
    const StateAndStatus now = lockedState();
    set_state(tangoState(now.state));
    set_status(now.status);
    if (phase_ == Phase::Connecting) {
        session_ = ServerBus::instance().sessions().open(get_name());
        sampler_ = std::thread([this] { sampling(); });
    }
}

void OrvandelSupply::delete_device() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (sampler_.joinable()) {
        sampler_.join();
    }
    if (session_) {
        // The supply is cleared and taken off-line on the bus thread, whenever the bus is free.
        ServerBus::instance().owner().call(
            nullptr,
            [session = session_](session::Exchange&) {
                session->releaseSupply();
                return true;
            },
            std::chrono::milliseconds(0));
        ServerBus::instance().sessions().close(session_);
        session_.reset();
    }
}

// --- the sampling thread ---------------------------------------------------------------------

void OrvandelSupply::sampling() {
    const OmniThreadIdentity identity;
    if (!connect()) {
        return;
    }
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        sample();
        lock.lock();
        wake_.wait_for(lock, properties_.samplingPeriod, [this] { return stopping_; });
    }
}

bool OrvandelSupply::connect() {
    struct Limits {
        double voltage = 0;
        double current = 0;
    };
    auto limits = std::make_shared<Limits>();
    const session::Outcome got = ServerBus::instance().owner().call(
        nullptr,
        [session = session_, limits, address = properties_.address](session::Exchange&) {
            if (session->Connect(static_cast<int16_t>(address)) != 1) {
                session->releaseSupply(); // its clean-up as after any failed connection
                return false;
            }
            limits->voltage = session->supply().MaxVoltage();
            limits->current = session->supply().MaxCurrent();
            return true;
        },
        std::chrono::milliseconds(0));
    {
        const std::lock_guard lock(mutex_);
        if (got.kind != session::Outcome::Kind::Value) {
            phase_ = Phase::NoInstrument;
            problem_ = got.failure ? driverFailureText(*got.failure)
                                   : Unreachable{kNotConnected,
                                                 "No supply answered at address " +
                                                     std::to_string(properties_.address) + "."};
            problem_->text = "Not connected: " + problem_->text;
        } else {
            phase_ = Phase::Connected;
        }
    }
    if (got.kind == session::Outcome::Kind::Value) {
        applyLimits(limits->voltage, limits->current);
        sample();
        return true;
    }
    pushChanges(std::nullopt, std::nullopt, lockedState());
    return false;
}

void OrvandelSupply::applyLimits(double maxVoltage, double maxCurrent) {
    try {
        Tango::AutoTangoMonitor serialised(this);
        if (maxVoltage > 0) {
            get_device_attr()->get_w_attr_by_name("Voltage").set_max_value(maxVoltage);
        }
        if (maxCurrent > 0) {
            get_device_attr()->get_w_attr_by_name("Current").set_max_value(maxCurrent);
        }
    } catch (const Tango::DevFailed&) {
        // the device is being deleted meanwhile: its next connection sets them
    }
}

void OrvandelSupply::sample() {
    struct Sample {
        std::optional<double> voltage, current;
        SupplyLook look;
    };
    auto got = std::make_shared<Sample>();
    const session::Outcome outcome = ServerBus::instance().owner().call(
        session_,
        [got](session::Exchange& bus) {
            Kelvane& supply = bus.instrument();
            got->voltage = supply.VOUT();
            if (!bus.failed()) got->current = supply.IOUT();
            if (!bus.failed()) got->look.output = supply.OUT();
            if (!bus.failed()) got->look.faults = supply.FAULT();
            return true;
        },
        std::min(properties_.samplingPeriod, kStartWithin));
    if (outcome.kind == session::Outcome::Kind::Dropped) {
        return; // the bus was busy: the next period looks again
    }
    {
        const std::lock_guard lock(mutex_);
        if (outcome.failure) {
            problem_ = driverFailureText(*outcome.failure);
        } else {
            problem_.reset();
            look_ = got->look;
        }
    }
    pushChanges(got->voltage, got->current, lockedState());
}

void OrvandelSupply::pushChanges(const std::optional<double>& voltage,
                                 const std::optional<double>& current, StateAndStatus state) {
    std::optional<int16_t> faults;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        faults = look_.faults;
    }
    try {
        if (voltage && voltage != pushedVoltage_) {
            Tango::DevDouble value = *voltage;
            push_change_event("OutputVoltage", &value);
            pushedVoltage_ = voltage;
        }
        if (current && current != pushedCurrent_) {
            Tango::DevDouble value = *current;
            push_change_event("OutputCurrent", &value);
            pushedCurrent_ = current;
        }
        if (faults && faults != pushedFaults_) {
            Tango::DevShort value = *faults;
            push_change_event("FaultRegister", &value);
            pushedFaults_ = faults;
        }
        if (state.state != pushedState_) {
            Tango::AutoTangoMonitor serialised(this);
            set_state(tangoState(state.state));
            set_status(state.status);
            Tango::DevState value = tangoState(state.state);
            push_change_event("State", &value);
            pushedState_ = state.state;
        }
    } catch (const Tango::DevFailed&) {
        // nobody could be told now (the device is being deleted); the next sample tries again
    }
}

// --- state -----------------------------------------------------------------------------------

StateAndStatus OrvandelSupply::currentState() {
    return stateOf(phase_ == Phase::Connecting, problem_, look_);
}

StateAndStatus OrvandelSupply::lockedState() {
    const std::lock_guard lock(mutex_);
    return currentState();
}

Tango::DevState OrvandelSupply::dev_state() {
    bool connected = false;
    {
        const std::lock_guard lock(mutex_);
        connected = phase_ == Phase::Connected;
    }
    if (connected) {
        // A fresh look, so a client sees a change it has just made; a busy bus gives the last.
        auto look = std::make_shared<SupplyLook>();
        const session::Outcome outcome = ServerBus::instance().owner().call(
            session_,
            [look](session::Exchange& bus) {
                look->output = bus.instrument().OUT();
                if (!bus.failed()) look->faults = bus.instrument().FAULT();
                return true;
            },
            kStartWithin);
        const std::lock_guard lock(mutex_);
        if (outcome.failure) {
            problem_ = driverFailureText(*outcome.failure);
        } else if (outcome.kind != session::Outcome::Kind::Dropped) {
            problem_.reset();
            look_ = *look;
        }
    }
    const StateAndStatus now = lockedState();
    set_state(tangoState(now.state));
    set_status(now.status);
    return get_state();
}

Tango::ConstDevString OrvandelSupply::dev_status() {
    dev_state();
    return get_status().c_str();
}

// --- the clients' calls ----------------------------------------------------------------------

void OrvandelSupply::requireConnection(const char* origin) {
    std::string text;
    {
        const std::lock_guard lock(mutex_);
        if (phase_ == Phase::Connected) {
            return;
        }
        text = currentState().status;
    }
    Tango::Except::throw_exception(kNotConnected, text, origin);
}

void OrvandelSupply::raiseIfFailed(const session::Outcome& outcome, const char* origin) {
    if (outcome.kind == session::Outcome::Kind::Dropped) {
        const std::string text = outcome.dropReason == session::DropReason::Busy
                                     ? "The bus is busy: the request was not started within " +
                                           std::to_string(kStartWithin.count()) +
                                           " ms and was dropped, nothing sent."
                                     : "The request was dropped: " + outcome.reason + ".";
        Tango::Except::throw_exception(kBusBusy, text, origin);
    }
    if (outcome.failure) {
        Unreachable failure = driverFailureText(*outcome.failure);
        {
            const std::lock_guard lock(mutex_);
            problem_ = failure;
        }
        Tango::Except::throw_exception(kDriverFailure, failure.text, origin);
    }
    const std::lock_guard lock(mutex_);
    if (phase_ == Phase::Connected) {
        problem_.reset();
    }
}

void OrvandelSupply::read_attr_hardware(std::vector<long>& attributes) {
    std::vector<Quantity> wanted;
    for (const long index : attributes) {
        if (const AttributeShape* shape =
                findAttribute(get_device_attr()->get_attr_by_ind(index).get_name())) {
            wanted.push_back(shape->quantity);
        }
    }
    if (wanted.empty()) {
        return;
    }
    requireConnection("OrvandelSupply::read_attr_hardware");
    auto values = std::make_shared<std::array<Value, 19>>();
    const session::Outcome outcome = ServerBus::instance().owner().call(
        session_,
        [wanted, values](session::Exchange& bus) {
            for (const Quantity quantity : wanted) {
                (*values)[slot(quantity)] = readQuantity(bus.instrument(), quantity);
                if (bus.failed()) {
                    return false;
                }
            }
            return true;
        },
        kStartWithin);
    raiseIfFailed(outcome, "OrvandelSupply::read_attr_hardware");
    read_ = *values;
    const std::lock_guard lock(mutex_);
    if (const auto* on = std::get_if<bool>(&read_[slot(Quantity::Output)])) {
        look_.output = *on ? 1 : 0;
    }
    if (const auto* faults = std::get_if<int16_t>(&read_[slot(Quantity::FaultRegister)])) {
        look_.faults = *faults;
    }
}

void OrvandelSupply::readAttribute(Tango::Attribute& attribute, Quantity quantity) {
    const std::size_t at = slot(quantity);
    const Value& value = read_[at];
    if (std::holds_alternative<std::monostate>(value)) {
        attribute.set_quality(Tango::ATTR_INVALID); // no usable reply: no value, never 0
        return;
    }
    if (const auto* number = std::get_if<double>(&value)) {
        doubles_[at] = *number;
        attribute.set_value(&doubles_[at]);
    } else if (const auto* on = std::get_if<bool>(&value)) {
        switches_[at] = *on;
        attribute.set_value(&switches_[at]);
    } else if (const auto* word = std::get_if<int16_t>(&value)) {
        words_[at] = *word;
        attribute.set_value(&words_[at]);
    } else {
        texts_[at] = std::get<std::string>(value);
        textPointers_[at] = texts_[at].data();
        attribute.set_value(&textPointers_[at]);
    }
}

void OrvandelSupply::writeAttribute(Tango::WAttribute& attribute, Quantity quantity) {
    Value value;
    switch (shapeOf(quantity).kind) {
    case Kind::Number: {
        Tango::DevDouble number = 0;
        attribute.get_write_value(number);
        value = number;
        break;
    }
    case Kind::Switch: {
        Tango::DevBoolean on = false;
        attribute.get_write_value(on);
        value = static_cast<bool>(on);
        break;
    }
    case Kind::Choice:
    case Kind::Word: {
        Tango::DevShort word = 0;
        attribute.get_write_value(word);
        if (quantity == Quantity::Foldback &&
            (word < 0 || word >= static_cast<Tango::DevShort>(kFoldbackLabels.size()))) {
            Tango::Except::throw_exception("API_WAttrOutsideLimit",
                                           "Foldback is 0 (Off), 1 (CV) or 2 (CC)",
                                           "OrvandelSupply::write");
        }
        value = static_cast<int16_t>(word);
        break;
    }
    case Kind::Text: return;
    }
    requireConnection("OrvandelSupply::write");
    auto code = std::make_shared<std::optional<int16_t>>();
    const session::Outcome outcome = ServerBus::instance().owner().call(
        session_,
        [quantity, value, code](session::Exchange& bus) {
            writeSetting(bus.instrument(), quantity, value);
            if (bus.failed()) {
                return false;
            }
            *code = bus.instrument().ERR();
            return true;
        },
        kStartWithin);
    raiseIfFailed(outcome, "OrvandelSupply::write");
    if (!*code || **code > 0) {
        const std::string_view message = GlobalValues::ErrorMessage(*code);
        Tango::Except::throw_exception(kInstrumentError, std::string(message),
                                       "OrvandelSupply::write");
    }
}

void OrvandelSupply::runCommand(SupplyCommand command) {
    requireConnection("OrvandelSupply::command");
    auto code = std::make_shared<std::optional<int16_t>>();
    const session::Outcome outcome = ServerBus::instance().owner().call(
        session_,
        [command, code](session::Exchange& bus) {
            Kelvane& supply = bus.instrument();
            switch (command) {
            case SupplyCommand::On:
            case SupplyCommand::Off:
                writeSetting(supply, Quantity::Output, command == SupplyCommand::On);
                if (!bus.failed()) {
                    *code = supply.ERR();
                }
                break;
            case SupplyCommand::Reset: supply.RST(); break;
            case SupplyCommand::Clear: supply.CLR(); break;
            case SupplyCommand::Trigger: supply.TRG(); break;
            }
            return true;
        },
        kStartWithin);
    raiseIfFailed(outcome, "OrvandelSupply::command");
    if ((command == SupplyCommand::On || command == SupplyCommand::Off) && (!*code || **code > 0)) {
        Tango::Except::throw_exception(kInstrumentError,
                                       std::string(GlobalValues::ErrorMessage(*code)),
                                       "OrvandelSupply::command");
    }
}

} // namespace tango_server
