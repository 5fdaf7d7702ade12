#pragma once

#include "instrument/Kelvane.h"

// The power supply on the GPIB bus, through the driver layer: each member sends the
// instrument's own command. A driver failure is shown to the operator at the point where it
// happens, in a Retry/Cancel report with the driver's status, error and count.
class GpibKelvane final : public Kelvane {
public:
    explicit GpibKelvane(CleanUp cleanUp = CleanUp::Always); // no driver call
    ~GpibKelvane() override; // clears the device and takes it off-line, on whatever handle it holds
    GpibKelvane(const GpibKelvane&) = delete;
    GpibKelvane& operator=(const GpibKelvane&) = delete;

    double MaxVoltage() const override { return maxVoltage_; }
    double MaxCurrent() const override { return maxCurrent_; }
    int16_t Connect(int16_t address) override;
    int16_t ConnectDevice(const std::string& name) override;
    bool ReadOnlyAccess() const override { return false; }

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
    Word ERR() override;
    std::string ID() override;

    int16_t Write(std::string_view message) override;
    std::optional<std::string> ReadReply() override;

private:
    int16_t SendCommand(std::string_view command);
    std::string QueryCommand(std::string_view query);

    // Shows the failure of `call` to the operator (or hands it to a FailureCapture).
    void ReportGpibError(std::string_view message, std::string_view call) const;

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
