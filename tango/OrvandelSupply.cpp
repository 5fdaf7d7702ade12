#include "tango/OrvandelSupply.h"

#include "globals/GlobalValues.h"
#include "instrument/Kelvane.h"
#include "session/Session.h"
#include "tango/ServerBus.h"

#include <algorithm>
#include <cmath>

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
    case SupplyState::Unknown: return Tango::UNKNOWN;
    }
    return Tango::UNKNOWN;
}

std::size_t slot(Quantity quantity) { return static_cast<std::size_t>(quantity); }

// A range or alarm level set at run time is written to the database too; TANGO's property file
// database (-file=) has no lock of its own, and each device calls in under its own monitor.
std::mutex gPropertyWrites;

// The settings and soft limits as read from the supply on the bus thread.
struct SettingsReading {
    std::array<Value, kAttributeCount> settings{};
    SoftLimits limits;
};

std::optional<double> numberIn(const Value& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return *number;
    }
    return std::nullopt;
}

// On the bus thread: every setting, as the panel reads it. False after a driver failure.
bool readSettings(Kelvane& supply, const session::Exchange& bus, SettingsReading& got) {
    for (const AttributeShape& shape : attributeShapes()) {
        if (!shape.writable) {
            continue;
        }
        got.settings[slot(shape.quantity)] = readQuantity(supply, shape.quantity);
        if (bus.failed()) {
            return false;
        }
    }
    got.limits.voltage = numberIn(got.settings[slot(Quantity::VoltageLimit)]);
    got.limits.current = numberIn(got.settings[slot(Quantity::CurrentLimit)]);
    return true;
}

// On the bus thread: the output switch, the reported faults, the status register and the
// output.
bool lookAt(Kelvane& supply, const session::Exchange& bus, SupplyLook& look) {
    look.output = supply.OUT();
    if (!bus.failed()) look.faults = supply.FAULT();
    if (!bus.failed()) look.status = supply.STS();
    if (!bus.failed()) look.voltage = supply.VOUT();
    if (!bus.failed()) look.current = supply.IOUT();
    return !bus.failed();
}

std::optional<std::string> propertyText(Tango::DbDatum& datum) {
    if (datum.is_empty()) {
        return std::nullopt;
    }
    std::string text;
    datum >> text;
    return text;
}

} // namespace

OrvandelSupply::OrvandelSupply(Tango::DeviceClass* deviceClass, const char* name)
    : Tango::Device_5Impl(deviceClass, name) {
    init_device();
}

OrvandelSupply::~OrvandelSupply() { delete_device(); }

void OrvandelSupply::readProperties(Link& link) {
    Tango::DbData data;
    data.push_back(Tango::DbDatum("Bus"));
    data.push_back(Tango::DbDatum("Address"));
    data.push_back(Tango::DbDatum("SamplingPeriod"));
    data.push_back(Tango::DbDatum("ReconnectPeriod"));
    if (Tango::Util::_UseDb) {
        get_db_device()->get_property(data);
    }
    const auto parsed = parseDeviceProperties(propertyText(data[0]), propertyText(data[1]),
                                              propertyText(data[2]), propertyText(data[3]));
    if (const auto* wrong = std::get_if<PropertyError>(&parsed)) {
        link.problem = Unreachable{"configuration", wrong->reason};
        if (!Tango::Util::_UseDb) {
            link.problem->text += " (without a database a device has no properties: give them in "
                                  "a property file with -file=, or in the database)";
        }
        return;
    }
    properties_ = std::get<DeviceProperties>(parsed);
    if (auto refused = ServerBus::instance().join(properties_.bus, properties_.address)) {
        link.problem = Unreachable{"configuration", *refused};
        return;
    }
    link.phase = Phase::Connecting;
}

void OrvandelSupply::init_device() {
    link_ = std::make_shared<Link>();
    settingsTaken_ = 0;
    read_ = {};
    {
        const std::lock_guard lock(link_->mutex);
        readProperties(*link_);
    }
    const StateAndStatus now = lockedState();
    set_state(tangoState(now.state));
    set_status(now.status);
    if (link_->phase == Phase::Connecting) {
        session_ = ServerBus::instance().sessions().open(get_name());
        startConnecting();
    }
    startPolling();
}

void OrvandelSupply::startPolling() {
    // A period set from Jive or Astor (kept in the database) stays; SamplingPeriod is the
    // period of an attribute nobody set one for.
    for (const char* name : kPolled) {
        if (!is_attribute_polled(name)) {
            poll_attribute(name, static_cast<int>(properties_.samplingPeriod.count()));
        }
    }
}

void OrvandelSupply::delete_device() {
    if (link_) {
        const std::lock_guard lock(link_->mutex);
        link_->phase = Phase::Unconfigured; // a connection still running keeps its outcome
    }
    if (session_) {
        // Nothing waits for the bus here: the supply is cleared and taken off-line on the bus
        // thread when its turn comes, while Init goes on.
        ServerBus::instance().sessions().closeWithoutWaiting(session_);
        session_.reset();
    }
}

// --- connecting, on the bus thread -----------------------------------------------------------

void OrvandelSupply::startConnecting() {
    {
        const std::lock_guard lock(link_->mutex);
        link_->phase = Phase::Connecting;
    }
    // What is left of an earlier connection goes first, in a request of its own: its clean-up
    // on a bus that went away fails, and that is no failure of the new connection.
    ServerBus::instance().owner().request(nullptr,
                                          [session = session_](session::Exchange&) {
                                              session->releaseSupply();
                                              return true;
                                          },
                                          session::BusOwner::Wait::Queue,
                                          session::BusOwner::Report::None, nullptr, {});
    auto got = std::make_shared<SettingsReading>();
    ServerBus::instance().owner().request(
        nullptr,
        [session = session_, got, address = properties_.address](session::Exchange& bus) {
            if (session->Connect(static_cast<int16_t>(address)) != 1 ||
                !readSettings(session->supply(), bus, *got)) {
                session->releaseSupply(); // its clean-up as after any failed connection
                return false;
            }
            return true;
        },
        session::BusOwner::Wait::Queue, session::BusOwner::Report::None, nullptr,
        [link = link_, got, address = properties_.address,
         period = properties_.reconnectPeriod](const session::Outcome& outcome) {
            const std::lock_guard lock(link->mutex);
            if (link->phase != Phase::Connecting) {
                return; // the device was deleted or initialised again meanwhile
            }
            if (outcome.kind == session::Outcome::Kind::Value) {
                link->phase = Phase::Connected;
                link->problem.reset();
                link->limits = got->limits;
                link->settings = got->settings;
                ++link->settingsReadings;
                return;
            }
            link->phase = Phase::NoInstrument;
            link->nextTry = std::chrono::steady_clock::now() + period;
            link->problem = outcome.failure
                                ? driverFailureText(*outcome.failure)
                                : Unreachable{kNotConnected, "No supply answered at address " +
                                                                 std::to_string(address) + "."};
            link->problem->text = "Not connected: " + link->problem->text;
        });
}

void OrvandelSupply::takeSettings() {
    SettingsReading taken;
    {
        const std::lock_guard lock(link_->mutex);
        if (link_->settingsReadings == settingsTaken_) {
            return;
        }
        settingsTaken_ = link_->settingsReadings;
        taken.settings = link_->settings;
        taken.limits = link_->limits;
    }
    {
        const std::lock_guard writing(gPropertyWrites);
        for (const AttributeShape& shape : attributeShapes()) {
            if (shape.writable) {
                setRange(shape.quantity, taken.limits);
            }
        }
        setAlarmLevels(taken.limits);
    }
    for (const AttributeShape& shape : attributeShapes()) {
        if (shape.writable) {
            setWriteValue(shape.quantity, taken.settings[slot(shape.quantity)]);
        }
    }
}

void OrvandelSupply::setAlarmLevels(const SoftLimits& limits) {
    const auto levelOf = [this](const char* name, const std::optional<double>& limit) {
        if (limit) {
            get_device_attr()->get_attr_by_name(name).set_max_alarm(
                static_cast<Tango::DevDouble>(*limit));
        }
    };
    levelOf("Voltage", limits.voltage);
    levelOf("OutputVoltage", limits.voltage);
    levelOf("Current", limits.current);
    levelOf("OutputCurrent", limits.current);
}

void OrvandelSupply::setWriteValue(Quantity quantity, const Value& value) {
    Tango::WAttribute& attribute =
        get_device_attr()->get_w_attr_by_name(std::string(shapeOf(quantity).name).c_str());
    if (const auto* number = std::get_if<double>(&value)) {
        attribute.set_write_value(static_cast<Tango::DevDouble>(*number));
    } else if (const auto* on = std::get_if<bool>(&value)) {
        attribute.set_write_value(static_cast<Tango::DevBoolean>(*on));
    } else if (const auto* word = std::get_if<int16_t>(&value)) {
        attribute.set_write_value(static_cast<Tango::DevShort>(*word));
    }
    // no usable reply: the set value stays as it was
}

void OrvandelSupply::setRange(Quantity quantity, const SoftLimits& limits) {
    const std::optional<SettingRange> range = rangeOf(quantity, limits);
    if (!range) {
        return;
    }
    Tango::WAttribute& attribute =
        get_device_attr()->get_w_attr_by_name(std::string(shapeOf(quantity).name).c_str());
    if (shapeOf(quantity).kind == Kind::Number) {
        attribute.set_min_value(static_cast<Tango::DevDouble>(range->min));
        attribute.set_max_value(static_cast<Tango::DevDouble>(range->max));
    } else {
        attribute.set_min_value(static_cast<Tango::DevShort>(range->min));
        attribute.set_max_value(static_cast<Tango::DevShort>(range->max));
    }
}

// --- state -----------------------------------------------------------------------------------

StateAndStatus OrvandelSupply::lockedState() {
    const std::lock_guard lock(link_->mutex);
    StateAndStatus now =
        stateOf(link_->phase == Phase::Connecting, link_->problem, link_->look, link_->limits);
    if (link_->phase == Phase::NoInstrument) {
        const auto left = std::chrono::ceil<std::chrono::seconds>(link_->nextTry -
                                                                  std::chrono::steady_clock::now());
        now.status += "\nNext try in " + std::to_string(std::max<long long>(left.count(), 0)) +
                      " s (every " + std::to_string(properties_.reconnectPeriod.count()) + " ms).";
    }
    return now;
}

void OrvandelSupply::lostSupply(const Unreachable& why) {
    {
        const std::lock_guard lock(link_->mutex);
        if (link_->phase != Phase::Connected) {
            return;
        }
        link_->phase = Phase::NoInstrument;
        link_->problem = why;
        link_->nextTry = std::chrono::steady_clock::now() + properties_.reconnectPeriod;
    }
    ERROR_STREAM << "The supply stopped answering: " << why.text << std::endl;
}

Tango::DevState OrvandelSupply::dev_state() {
    takeSettings();
    bool connected = false;
    bool tryAgain = false;
    {
        const std::lock_guard lock(link_->mutex);
        connected = link_->phase == Phase::Connected;
        tryAgain = link_->phase == Phase::NoInstrument &&
                   std::chrono::steady_clock::now() >= link_->nextTry;
    }
    if (tryAgain) {
        INFO_STREAM << "Connecting again to the supply at address " << properties_.address
                    << std::endl;
        startConnecting(); // TANGO's polling of State brings the device back by itself
    }
    if (connected) {
        // A fresh look, so a client sees a change it has just made; a busy bus gives the last.
        auto look = std::make_shared<SupplyLook>();
        const session::Outcome outcome = ServerBus::instance().owner().call(
            session_,
            [look](session::Exchange& bus) { return lookAt(bus.instrument(), bus, *look); },
            kPollStartWithin);
        if (outcome.failure) {
            lostSupply(driverFailureText(*outcome.failure));
        } else if (outcome.kind != session::Outcome::Kind::Dropped) {
            const std::lock_guard lock(link_->mutex);
            link_->problem.reset();
            link_->look = *look;
        }
    }
    const StateAndStatus now = lockedState();
    set_state(tangoState(now.state));
    set_status(now.status);
    if (loggedState_ != now.state) {
        loggedState_ = now.state;
        INFO_STREAM << "State " << Tango::DevStateName[tangoState(now.state)] << ": " << now.status
                    << std::endl;
    }
    return get_state();
}

Tango::ConstDevString OrvandelSupply::dev_status() {
    dev_state();
    return get_status().c_str();
}

// --- the clients' calls ----------------------------------------------------------------------

void OrvandelSupply::requireConnection(const char* origin) {
    takeSettings();
    {
        const std::lock_guard lock(link_->mutex);
        if (link_->phase == Phase::Connected) {
            return;
        }
    }
    Tango::Except::throw_exception(kNotConnected, lockedState().status, origin);
}

void OrvandelSupply::raiseIfFailed(const session::Outcome& outcome, const char* origin,
                                   std::chrono::milliseconds startWithin) {
    if (outcome.kind == session::Outcome::Kind::Dropped) {
        switch (outcome.dropReason) {
        case session::DropReason::Busy:
            Tango::Except::throw_exception(kBusBusy,
                                           "The bus is busy: the request was not started within " +
                                               std::to_string(startWithin.count()) +
                                               " ms and was dropped, nothing sent.",
                                           origin);
        case session::DropReason::NotConnected:
        case session::DropReason::Released:
            Tango::Except::throw_exception(kNotConnected, lockedState().status, origin);
        default:
            Tango::Except::throw_exception(
                kBusBusy, "The request was dropped: " + session::wordsFor(outcome.dropReason) + ".",
                origin);
        }
    }
    if (outcome.failure) {
        const Unreachable failure = driverFailureText(*outcome.failure);
        lostSupply(failure);
        Tango::Except::throw_exception(kDriverFailure, failure.text, origin);
    }
    const std::lock_guard lock(link_->mutex);
    if (link_->phase == Phase::Connected) {
        link_->problem.reset();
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
    // The polled readings are read by TANGO's polling (a client's read of them comes from its
    // buffer): they wait for the bus no longer than a poll does.
    const bool polledOnly = std::all_of(wanted.begin(), wanted.end(), [](Quantity quantity) {
        return quantity == Quantity::OutputVoltage || quantity == Quantity::OutputCurrent ||
               quantity == Quantity::FaultRegister;
    });
    const std::chrono::milliseconds startWithin = polledOnly ? kPollStartWithin : kStartWithin;
    auto values = std::make_shared<std::array<Value, kAttributeCount>>();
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
        startWithin);
    DEBUG_STREAM << "Read " << wanted.size() << " attribute(s) from the supply" << std::endl;
    raiseIfFailed(outcome, "OrvandelSupply::read_attr_hardware", startWithin);
    read_ = *values;
    const std::lock_guard lock(link_->mutex);
    if (const auto* on = std::get_if<bool>(&read_[slot(Quantity::Output)])) {
        link_->look.output = *on ? 1 : 0;
    }
    if (const auto* faults = std::get_if<int16_t>(&read_[slot(Quantity::FaultRegister)])) {
        link_->look.faults = *faults;
    }
    if (const auto* status = std::get_if<int16_t>(&read_[slot(Quantity::StatusRegister)])) {
        link_->look.status = *status;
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
    constexpr const char* origin = "OrvandelSupply::write";
    takeSettings();
    SoftLimits limits;
    {
        const std::lock_guard lock(link_->mutex);
        limits = link_->limits;
    }
    const auto refuse = [this, origin](const std::string& text) {
        WARN_STREAM << "Refused: " << text << std::endl;
        Tango::Except::throw_exception("API_WAttrOutsideLimit", text, origin);
    };
    const auto checked = [&](double written) {
        const auto sent = settingToSend(quantity, written, limits);
        if (const auto* refusal = std::get_if<Refusal>(&sent)) {
            refuse(refusal->text);
        }
        return std::get<double>(sent);
    };
    Value value;
    switch (shapeOf(quantity).kind) {
    case Kind::Number: {
        Tango::DevDouble number = 0;
        attribute.get_write_value(number);
        value = checked(number);
        break;
    }
    case Kind::Switch: {
        Tango::DevBoolean on = false;
        attribute.get_write_value(on);
        value = static_cast<bool>(on);
        break;
    }
    case Kind::Choice: {
        Tango::DevShort word = 0;
        attribute.get_write_value(word);
        if (word < 0 || word >= static_cast<Tango::DevShort>(kFoldbackLabels.size())) {
            refuse("Foldback is 0 (Off), 1 (CV) or 2 (CC); nothing sent");
        }
        value = static_cast<int16_t>(word);
        break;
    }
    case Kind::Word: {
        Tango::DevShort word = 0;
        attribute.get_write_value(word);
        value = static_cast<int16_t>(checked(word));
        break;
    }
    case Kind::Text: return;
    }
    requireConnection(origin);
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
    DEBUG_STREAM << "Wrote " << shapeOf(quantity).name << ", then ERR?" << std::endl;
    raiseIfFailed(outcome, origin);
    if (!*code || **code > 0) {
        const std::string_view message = GlobalValues::ErrorMessage(*code);
        WARN_STREAM << "The supply refused " << shapeOf(quantity).name << ": " << message
                    << std::endl;
        Tango::Except::throw_exception(kInstrumentError, std::string(message), origin);
    }
    if (const auto* sent = std::get_if<double>(&value)) {
        attribute.set_write_value(static_cast<Tango::DevDouble>(*sent)); // as the supply took it
    }
    if (quantity == Quantity::VoltageLimit || quantity == Quantity::CurrentLimit) {
        {
            const std::lock_guard lock(link_->mutex);
            (quantity == Quantity::VoltageLimit ? link_->limits.voltage : link_->limits.current) =
                std::get<double>(value);
            limits = link_->limits;
        }
        const std::lock_guard writing(gPropertyWrites);
        setRange(quantity == Quantity::VoltageLimit ? Quantity::Voltage : Quantity::Current,
                 limits);
        setAlarmLevels(limits);
    }
}

void OrvandelSupply::runCommand(SupplyCommand command) {
    constexpr const char* origin = "OrvandelSupply::command";
    requireConnection(origin);
    auto code = std::make_shared<std::optional<int16_t>>();
    auto got = std::make_shared<SettingsReading>();
    const bool readsSettings = command == SupplyCommand::Reset || command == SupplyCommand::Clear;
    const session::Outcome outcome = ServerBus::instance().owner().call(
        session_,
        [command, code, got](session::Exchange& bus) {
            Kelvane& supply = bus.instrument();
            switch (command) {
            case SupplyCommand::On:
            case SupplyCommand::Off:
                writeSetting(supply, Quantity::Output, command == SupplyCommand::On);
                if (!bus.failed()) {
                    *code = supply.ERR();
                }
                return true;
            case SupplyCommand::Reset: supply.RST(); break;
            case SupplyCommand::Clear: supply.CLR(); break;
            case SupplyCommand::Trigger: supply.TRG(); return true;
            }
            // The settings the supply went back to are the set values from now on.
            return !bus.failed() && readSettings(supply, bus, *got);
        },
        kStartWithin);
    raiseIfFailed(outcome, origin);
    if (readsSettings) {
        {
            const std::lock_guard lock(link_->mutex);
            link_->settings = got->settings;
            link_->limits = got->limits;
            ++link_->settingsReadings;
        }
        takeSettings();
    }
    if ((command == SupplyCommand::On || command == SupplyCommand::Off) && (!*code || **code > 0)) {
        Tango::Except::throw_exception(kInstrumentError,
                                       std::string(GlobalValues::ErrorMessage(*code)), origin);
    }
}

} // namespace tango_server
