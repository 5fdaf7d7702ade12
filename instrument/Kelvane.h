#pragma once

#include "instrument/Argument.h"
#include "instrument/ReplyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The power supply on the GPIB bus: one member per instrument command. A set form returns 1
// (1.0) when the command was written and -1 (-1.0) when it was not; a query form returns the
// converted reply, or no value when the instrument gave no usable reply. A driver failure is
// shown to the operator at the point where it happens, in a Retry/Cancel report.
class Kelvane {
public:
    using Reading = instrument::Reading;
    using Word = instrument::Word;

    // What the object's destruction sends when no Connect ever opened a device: the clear and
    // the off-line on descriptor 0 all the same (as the program's first window always has), or
    // nothing (descriptor 0 is the board itself with a driver library).
    enum class CleanUp { Always, OnlyAnOpenedDevice };

    explicit Kelvane(CleanUp cleanUp = CleanUp::Always); // no driver call
    ~Kelvane(); // clears the device and takes it off-line, on whatever handle it holds
    Kelvane(const Kelvane&) = delete;
    Kelvane& operator=(const Kelvane&) = delete;

    double MaxVoltage() const { return maxVoltage_; }
    double MaxCurrent() const { return maxCurrent_; }
    int16_t Connect(int16_t address);

    Reading VSET();
    double VSET(const Argument& value);
    Reading ISET();
    double ISET(const Argument& value);
    Reading VOUT();
    Reading IOUT();
    Reading VMAX();
    double VMAX(const Argument& value);
    Reading IMAX();
    double IMAX(const Argument& value);
    Reading OVSET();
    double OVSET(const Argument& value);
    int16_t CLR();
    int16_t RST();
    Word LOC();
    int16_t LOC(const Argument& value);
    Word OUT();
    int16_t OUT(const Argument& value);
    Word STS();
    Word ASTS();
    Word FAULT();
    Word AUXA();
    int16_t AUXA(const Argument& value);
    Word AUXB();
    int16_t AUXB(const Argument& value);
    Word FOLD();
    int16_t FOLD(const Argument& value);
    Word HOLD();
    int16_t HOLD(const Argument& value);
    Word UNMASK();
    int16_t UNMASK(const Argument& value);
    int16_t Mask(int16_t bits);
    Word SRQ();
    int16_t SRQ(const Argument& value);
    int16_t TRG();
    Reading DLY();
    double DLY(const Argument& value);
    Word ERR();
    std::string ID();

    // For a client that speaks the instrument's language itself: the message exactly as given,
    // with the same write the commands use (1, or -1 when it failed); then, for a query, the
    // whole reply as the instrument sent it (read until it marks the end), with the same read
    // the queries use, or nothing when the read failed. Failures are reported as for every
    // other command.
    int16_t Write(std::string_view message);
    std::optional<std::string> ReadReply();

private:
    int16_t SendCommand(std::string_view command);
    std::string QueryCommand(std::string_view query);

    // Shows the failure of `call` to the operator (or hands it to a FailureCapture).
    void ReportGpibError(std::string_view message, std::string_view call) const;
    std::string GpibStatusText() const;
    std::string GpibErrorText() const;
    std::string GpibCountText() const;

    // One implementation per member family: the members only name their texts.
    Reading queryReading(std::string_view query);
    Word queryWord(std::string_view query);
    double setReading(std::string_view prefix, const Argument& value);
    int16_t setWord(std::string_view prefix, const Argument& value);
    int16_t sendWithValue(std::string_view prefix, const Argument& value, Argument::Range range);

    double maxVoltage_ = 0;
    double maxCurrent_ = 0;
    CleanUp cleanUp_ = CleanUp::Always;
    int16_t DeviceHandle = 0;
};
