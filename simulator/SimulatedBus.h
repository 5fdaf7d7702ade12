#pragma once

#include "instrument/gpib/Backend.h"
#include "simulator/SimulatedSupply.h"

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace simulator {

enum class DriverCall { Ibdev, Ibclr, Ibonl, Ibwrt, Ibrd, Ibln };

// One driver call as the bus saw it.
struct TranscriptEntry {
    DriverCall call;
    int ud;            // the descriptor used, or for ibdev the one returned
    std::string bytes; // written by ibwrt, received by ibrd
    int status;
    int error;
    long count;
    // ibdev: board, pad, sad, tmo, eot, eos; ibonl: the value; ibln: pad, sad, listening
    std::vector<int> arguments;
};

// A GPIB board with simulated power supplies on its bus (one, at address 2, unless told
// otherwise), behind the same seam as a real driver. Descriptor 0 is the board itself; devices
// get 1, 2, ... Nothing ever waits: a read with nothing to send reports the time-out at once.
class SimulatedBus final : public gpib::Backend {
public:
    explicit SimulatedBus(int supplyAddress = 2, SimulatedSupply::Model model = {});
    // One supply at each address (none: an empty bus); the first is supply().
    explicit SimulatedBus(const std::vector<int>& supplyAddresses,
                          SimulatedSupply::Model model = {});

    // The first supply; a bus without any has none to give.
    SimulatedSupply& supply() { return supplies_.at(supplyAddress_); }
    int supplyAddress() const { return supplyAddress_; }
    // The supply listening at `address`, or nullptr.
    SimulatedSupply* supplyAt(int address);
    bool listensAt(int address) const { return supplies_.count(address) != 0; }
    std::vector<int> supplyAddresses() const;
    // Descriptors opened and not yet taken off-line.
    std::size_t openDescriptors() const { return devices_.size(); }
    // Another supply, at `address` (the one already there, if any, stays as it is).
    SimulatedSupply& addSupply(int address, SimulatedSupply::Model model = {});

    // For tests: the next call of this kind fails with the given status and error (ibdev
    // then returns -1) without reaching the instrument.
    void failNext(DriverCall call, int status, int error);
    // For tests, from any thread while the bus is in use: the next call of this kind to the
    // device at `address` fails so (the other devices' calls go on as usual).
    void failNextAt(DriverCall call, int address, int status, int error);
    // For tests: the next query written is answered with exactly these bytes (several calls
    // queue answers for the queries that follow).
    void answerNextQuery(std::string rawReply);
    // For tests: the next query written gets no answer; the read that follows times out.
    void leaveNextQueryUnanswered();

    // The transcript may be read on another thread than the one making the calls.
    std::vector<TranscriptEntry> transcript() const;
    std::vector<std::string> writes() const; // the bytes of every ibwrt, in order
    void clearTranscript();
    // A bus that runs for days (the program, the emulated controller) keeps no transcript.
    void keepTranscript(bool keep) { keepTranscript_ = keep; }

    int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) override;
    int ibclr(int ud) override;
    int ibonl(int ud, int v) override;
    int ibwrt(int ud, const char* bytes, long count) override;
    int ibrd(int ud, char* buffer, long count) override;
    bool offersListenerSearch() const override { return true; }
    int ibln(int ud, int pad, int sad, short* listen) override;
    int threadStatus() override { return status_; }
    int threadError() override { return error_; }
    long threadCount() override { return count_; }

private:
    struct Failure {
        int status;
        int error;
    };

    int finish(TranscriptEntry entry);
    std::optional<Failure> takeFailure(DriverCall call);
    // A call that never reaches the instrument: a failure asked for by a test, a descriptor
    // that is not an open device, or (where it matters) an address where nobody listens.
    // Its status and error are then in the entry.
    bool refused(TranscriptEntry& entry, bool needsListener);
    bool isDevice(int ud) const { return devices_.count(ud) != 0; }
    // The supply behind an open descriptor, or nullptr when nobody listens there.
    SimulatedSupply* supplyBehind(int ud);

    int supplyAddress_ = -1;
    std::map<int, SimulatedSupply> supplies_; // by primary address
    std::map<int, int> devices_;              // descriptor to primary address
    int nextDescriptor_ = 1;
    // The script (failures, canned replies) is set on one thread and used on the bus thread.
    mutable std::mutex scriptMutex_; // guards failures_, cannedReplies_ and unanswered_
    std::map<DriverCall, Failure> failures_;
    mutable std::mutex addressedMutex_; // guards addressedFailures_
    std::map<std::pair<DriverCall, int>, Failure> addressedFailures_;
    std::deque<std::string> cannedReplies_;    // for the next queries written
    std::optional<std::string> pendingCanned_; // waiting to be read
    bool unanswered_ = false;
    mutable std::mutex transcriptMutex_; // guards transcript_
    std::vector<TranscriptEntry> transcript_;
    bool keepTranscript_ = true;
    int status_ = 0;
    int error_ = 0;
    long count_ = 0;
};

} // namespace simulator
