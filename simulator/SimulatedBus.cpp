#include "simulator/SimulatedBus.h"

#include "instrument/gpib/GpibCodes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace simulator {
namespace {

constexpr int kHighestTimeoutCode = 17;

bool validSecondary(int sad) { return sad == 0 || (sad >= 0x60 && sad <= 0x7E); }

} // namespace

SimulatedBus::SimulatedBus(int supplyAddress, SimulatedSupply::Model model)
    : SimulatedBus(std::vector<int>{supplyAddress}, model) {}

SimulatedBus::SimulatedBus(const std::vector<int>& supplyAddresses, SimulatedSupply::Model model) {
    for (const int address : supplyAddresses) {
        supplies_.emplace(address, SimulatedSupply(model));
    }
    if (!supplyAddresses.empty()) {
        supplyAddress_ = supplyAddresses.front();
    }
}

SimulatedSupply& SimulatedBus::addSupply(int address, SimulatedSupply::Model model) {
    if (supplies_.empty()) {
        supplyAddress_ = address;
    }
    return supplies_.try_emplace(address, model).first->second;
}

SimulatedSupply* SimulatedBus::supplyAt(int address) {
    const auto found = supplies_.find(address);
    return found == supplies_.end() ? nullptr : &found->second;
}

std::vector<int> SimulatedBus::supplyAddresses() const {
    std::vector<int> addresses;
    for (const auto& [address, supply] : supplies_) {
        addresses.push_back(address);
    }
    return addresses;
}

void SimulatedBus::failNext(DriverCall call, int status, int error) {
    const std::lock_guard lock(scriptMutex_);
    failures_[call] = Failure{status, error};
}

void SimulatedBus::failNextAt(DriverCall call, int address, int status, int error) {
    const std::lock_guard lock(addressedMutex_);
    addressedFailures_[{call, address}] = Failure{status, error};
}

void SimulatedBus::answerNextQuery(std::string rawReply) {
    const std::lock_guard lock(scriptMutex_);
    cannedReplies_.push_back(std::move(rawReply));
}

void SimulatedBus::leaveNextQueryUnanswered() {
    const std::lock_guard lock(scriptMutex_);
    unanswered_ = true;
}

std::vector<TranscriptEntry> SimulatedBus::transcript() const {
    const std::lock_guard lock(transcriptMutex_);
    return transcript_;
}

void SimulatedBus::clearTranscript() {
    const std::lock_guard lock(transcriptMutex_);
    transcript_.clear();
}

std::vector<std::string> SimulatedBus::writes() const {
    std::vector<std::string> written;
    for (const TranscriptEntry& entry : transcript()) {
        if (entry.call == DriverCall::Ibwrt) {
            written.push_back(entry.bytes);
        }
    }
    return written;
}

std::optional<SimulatedBus::Failure> SimulatedBus::takeFailure(DriverCall call) {
    const std::lock_guard lock(scriptMutex_);
    const auto found = failures_.find(call);
    if (found == failures_.end()) {
        return std::nullopt;
    }
    const Failure failure = found->second;
    failures_.erase(found);
    return failure;
}

int SimulatedBus::finish(TranscriptEntry entry) {
    status_ = entry.status;
    error_ = entry.error;
    count_ = entry.count;
    if (keepTranscript_) {
        const std::lock_guard lock(transcriptMutex_);
        transcript_.push_back(entry);
    }
    return entry.call == DriverCall::Ibdev ? entry.ud : entry.status;
}

bool SimulatedBus::refused(TranscriptEntry& entry, bool needsListener) {
    std::optional<Failure> addressed;
    if (const auto device = devices_.find(entry.ud); device != devices_.end()) {
        const std::lock_guard lock(addressedMutex_);
        const auto found = addressedFailures_.find({entry.call, device->second});
        if (found != addressedFailures_.end()) {
            addressed = found->second;
            addressedFailures_.erase(found);
        }
    }
    if (const auto failure = takeFailure(entry.call)) {
        entry.status = failure->status;
        entry.error = failure->error;
    } else if (addressed) {
        entry.status = addressed->status;
        entry.error = addressed->error;
    } else if (!isDevice(entry.ud)) {
        entry.status = gpib::kERR;
        entry.error = gpib::kEDVR;
    } else if (needsListener && !supplyBehind(entry.ud)) {
        entry.status = gpib::kERR | gpib::kCMPL;
        entry.error = gpib::kENOL;
    } else {
        return false;
    }
    return true;
}

SimulatedSupply* SimulatedBus::supplyBehind(int ud) {
    const auto device = devices_.find(ud);
    return device == devices_.end() ? nullptr : supplyAt(device->second);
}

int SimulatedBus::ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    TranscriptEntry entry{
        DriverCall::Ibdev, -1, {}, gpib::kCMPL, 0, 0, {board, pad, sad, tmo, eot, eos}};
    if (const auto failure = takeFailure(DriverCall::Ibdev)) {
        entry.status = failure->status;
        entry.error = failure->error;
    } else if (board != gpib::kBoardIndex) {
        entry.status = gpib::kERR;
        entry.error = gpib::kENEB;
    } else if (pad < 0 || pad > gpib::kHighestPrimaryAddress || !validSecondary(sad) || tmo < 0 ||
               tmo > kHighestTimeoutCode || (eos & ~0xFFFF) != 0 || eot < 0) {
        entry.status = gpib::kERR;
        entry.error = gpib::kEARG;
    } else {
        // Like a real board, opening does not look for a listener: the first clear or
        // write to an empty address fails instead.
        entry.ud = nextDescriptor_++;
        devices_[entry.ud] = pad;
    }
    return finish(entry);
}

int SimulatedBus::ibclr(int ud) {
    TranscriptEntry entry{DriverCall::Ibclr, ud, {}, gpib::kCMPL, 0, 0, {}};
    if (!refused(entry, true)) {
        supplyBehind(ud)->deviceClear();
    }
    return finish(entry);
}

int SimulatedBus::ibonl(int ud, int v) {
    TranscriptEntry entry{DriverCall::Ibonl, ud, {}, gpib::kCMPL, 0, 0, {v}};
    if (!refused(entry, false) && v == 0) {
        devices_.erase(ud); // the descriptor is no longer valid
    }
    return finish(entry);
}

int SimulatedBus::ibwrt(int ud, const char* bytes, long count) {
    const std::string message(bytes, static_cast<std::size_t>(std::max(0L, count)));
    TranscriptEntry entry{DriverCall::Ibwrt, ud, message, gpib::kCMPL, 0, 0, {}};
    if (!refused(entry, true)) {
        SimulatedSupply& supply = *supplyBehind(ud);
        pendingCanned_.reset();
        supply.receive(message);
        const bool query = message.find('?') != std::string::npos;
        const std::lock_guard lock(scriptMutex_);
        if (query && !cannedReplies_.empty()) {
            supply.deviceClear();
            pendingCanned_ = std::move(cannedReplies_.front());
            cannedReplies_.pop_front();
        } else if (query && unanswered_) {
            supply.deviceClear();
            unanswered_ = false;
        }
        entry.count = count;
    }
    return finish(entry);
}

int SimulatedBus::ibrd(int ud, char* buffer, long count) {
    TranscriptEntry entry{DriverCall::Ibrd, ud, {}, gpib::kCMPL | gpib::kEND, 0, 0, {}};
    const std::size_t room = static_cast<std::size_t>(std::max(0L, count));
    if (refused(entry, true)) {
        // nothing is read
    } else if (pendingCanned_) {
        entry.bytes = pendingCanned_->substr(0, room);
        pendingCanned_->erase(0, entry.bytes.size());
        if (!pendingCanned_->empty()) {
            entry.status = gpib::kCMPL; // the count ran out before the last byte
        } else {
            pendingCanned_.reset();
        }
    } else if (SimulatedSupply& supply = *supplyBehind(ud); supply.hasReply()) {
        entry.bytes = supply.takeReply(room);
        if (supply.hasReply()) {
            entry.status = gpib::kCMPL;
        }
    } else {
        supply.replyNothing();
        entry.status = gpib::kERR | gpib::kTIMO | gpib::kCMPL;
        entry.error = gpib::kEABO;
    }
    std::memcpy(buffer, entry.bytes.data(), entry.bytes.size());
    entry.count = static_cast<long>(entry.bytes.size());
    return finish(entry);
}

int SimulatedBus::ibln(int ud, int pad, int sad, short* listen) {
    TranscriptEntry entry{DriverCall::Ibln, ud, {}, gpib::kCMPL, 0, 0, {pad, sad, 0}};
    *listen = 0;
    if (const auto failure = takeFailure(DriverCall::Ibln)) {
        entry.status = failure->status;
        entry.error = failure->error;
    } else if (ud != 0 && !isDevice(ud)) {
        entry.status = gpib::kERR;
        entry.error = gpib::kEDVR;
    } else if (pad < 0 || pad > gpib::kHighestPrimaryAddress || !validSecondary(sad)) {
        entry.status = gpib::kERR;
        entry.error = gpib::kEARG;
    } else {
        // Asks whether a device takes the listener role there; no message reaches it.
        *listen = listensAt(pad) ? 1 : 0;
        entry.arguments[2] = *listen;
    }
    return finish(entry);
}

} // namespace simulator
