#pragma once

#include "instrument/Argument.h"
#include "instrument/ReplyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The power supply: one member per instrument command, whichever way it is reached (the GPIB
// bus, GpibKelvane; a device of a control system, from its plugin). A set form returns 1 (1.0)
// when the command was delivered and -1 (-1.0) when it was not; a query form returns the
// value, or no value when the instrument gave no usable reply. A failure to reach it is shown
// to the operator at the point where it happens, in a Retry/Cancel report.
class Kelvane {
public:
    using Reading = instrument::Reading;
    using Word = instrument::Word;

    // What the object's destruction sends when no Connect ever opened a device: the clear and
    // the off-line on descriptor 0 all the same (as the program's first window always has), or
    // nothing (descriptor 0 is the board itself with a driver library).
    enum class CleanUp { Always, OnlyAnOpenedDevice };

    Kelvane() = default;
    virtual ~Kelvane() = default;
    Kelvane(const Kelvane&) = delete;
    Kelvane& operator=(const Kelvane&) = delete;

    // The limits read at connection (0 before one, or when unreadable).
    virtual double MaxVoltage() const = 0;
    virtual double MaxCurrent() const = 0;
    // On a bus: the supply at a primary address. 1 when it answered, -1 when not.
    virtual int16_t Connect(int16_t address) = 0;
    // On a control system: the supply served as the device `name` ("lab/supply/2"); a supply
    // on a bus has no names and answers -1 with nothing sent.
    virtual int16_t ConnectDevice(const std::string& name) = 0;
    // After a Connect: whether the control system lets this user only read the supply (its
    // settings and commands are then refused with the reason, nothing sent). Never on a bus.
    virtual bool ReadOnlyAccess() const = 0;

    virtual Reading VSET() = 0;
    virtual double VSET(const Argument& value) = 0;
    virtual Reading ISET() = 0;
    virtual double ISET(const Argument& value) = 0;
    virtual Reading VOUT() = 0;
    virtual Reading IOUT() = 0;
    virtual Reading VMAX() = 0;
    virtual double VMAX(const Argument& value) = 0;
    virtual Reading IMAX() = 0;
    virtual double IMAX(const Argument& value) = 0;
    virtual Reading OVSET() = 0;
    virtual double OVSET(const Argument& value) = 0;
    virtual int16_t CLR() = 0;
    virtual int16_t RST() = 0;
    // -1 when the instrument has no local-lockout switch.
    virtual Word LOC() = 0;
    virtual int16_t LOC(const Argument& value) = 0;
    virtual Word OUT() = 0;
    virtual int16_t OUT(const Argument& value) = 0;
    virtual Word STS() = 0;
    virtual Word ASTS() = 0;
    virtual Word FAULT() = 0;
    virtual Word AUXA() = 0;
    virtual int16_t AUXA(const Argument& value) = 0;
    virtual Word AUXB() = 0;
    virtual int16_t AUXB(const Argument& value) = 0;
    virtual Word FOLD() = 0;
    virtual int16_t FOLD(const Argument& value) = 0;
    virtual Word HOLD() = 0;
    virtual int16_t HOLD(const Argument& value) = 0;
    virtual Word UNMASK() = 0;
    virtual int16_t UNMASK(const Argument& value) = 0;
    virtual int16_t Mask(int16_t bits) = 0;
    virtual Word SRQ() = 0;
    virtual int16_t SRQ(const Argument& value) = 0;
    virtual int16_t TRG() = 0;
    virtual Reading DLY() = 0;
    virtual double DLY(const Argument& value) = 0;
    // The error register: 0 when the last setting was taken, else the instrument's code.
    virtual Word ERR() = 0;
    virtual std::string ID() = 0;

    // For a client that speaks the instrument's language itself: the message exactly as given,
    // with the same write the commands use (1, or -1 when it failed); then, for a query, the
    // whole reply as the instrument sent it (read until it marks the end), with the same read
    // the queries use, or nothing when the read failed. Failures are reported as for every
    // other command. Only a supply on a bus speaks it.
    virtual int16_t Write(std::string_view message) = 0;
    virtual std::optional<std::string> ReadReply() = 0;
};
