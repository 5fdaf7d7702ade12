#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simulator {

// A programmable DC power supply as seen from its GPIB port: it takes one command per
// message, keeps a reply for each query (the mnemonic echoed, a blank, the value, CR LF) and
// records an error code for anything it refuses. Its output feeds a resistive load, so the
// read-back follows constant-voltage / constant-current crossover.
class SimulatedSupply {
public:
    struct Model {
        double ratedVoltage = 60.0;
        double ratedCurrent = 10.0;
        double loadOhms = 10.0;
        bool hasLocalLockout = true; // without it "LOC?" goes unanswered
    };

    // Error codes the instrument records.
    static constexpr int kNoError = 0;
    static constexpr int kSyntax = 4;
    static constexpr int kOutOfRange = 5;
    static constexpr int kSoftLimit = 6;
    static constexpr int kImproperSoftLimit = 7;
    static constexpr int kNoQuery = 8;
    static constexpr int kOvpBelowOutput = 9;

    // Register bits.
    static constexpr int kCV = 1 << 0;
    static constexpr int kCC = 1 << 1;
    static constexpr int kOV = 1 << 3;
    static constexpr int kFOLD = 1 << 6;
    static constexpr int kERR = 1 << 7;
    static constexpr int kPON = 1 << 8;
    static constexpr int kREM = 1 << 9;
    static constexpr int kMaskable = 0x1CFB; // every named condition but bits 2, 8 and 9

    SimulatedSupply() : SimulatedSupply(Model{}) {}
    explicit SimulatedSupply(Model model);

    // One message as the bus delivers it. A new message discards a reply not yet read.
    void receive(std::string_view message);
    // The device clear of the bus: pending input and output are dropped, settings stay.
    void deviceClear();
    // The bytes waiting to be read; the instrument sets error 8 when asked with none waiting.
    bool hasReply() const { return !reply_.empty(); }
    std::string takeReply(std::size_t maxBytes);
    void replyNothing(); // a read found nothing to send

    void setLoad(double ohms);
    const Model& model() const { return model_; }
    double outputVoltage() const;
    double outputCurrent() const;
    int status() const;

private:
    struct Settings {
        double vset = 0, iset = 0, vmax = 0, imax = 0, ovset = 0, delay = 0;
        int out = 1, auxa = 0, auxb = 0, hold = 0, loc = 0, srq = 0, fold = 0, mask = 0;
    };

    void powerOn();
    void execute(std::string_view mnemonic, std::optional<std::string_view> argument, bool query);
    std::optional<std::string> queryValue(std::string_view mnemonic);
    int set(std::string_view mnemonic, double value); // returns an error code
    int setWhole(int& target, double value, int highest);
    void reply(std::string_view mnemonic, const std::string& value);
    void update(); // output mode, protection trips, accumulated status
    bool outputOn() const;
    bool inConstantCurrent() const;

    Model model_;
    Settings settings_;
    double pendingVset_ = 0, pendingIset_ = 0; // held until a trigger while HOLD is on
    bool ovTripped_ = false;
    bool foldTripped_ = false;
    int error_ = kNoError;
    int accumulated_ = 0;
    std::string reply_;
};

} // namespace simulator
