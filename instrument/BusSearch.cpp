#include "instrument/BusSearch.h"

#include "instrument/GpibReportText.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"

#include <algorithm>
#include <array>

namespace instrument {
namespace {

constexpr int kTimeout3s = 12; // an identity answers at once; no need for the 10 s
constexpr std::size_t kLongestIdentity = 256;

DriverFailure lastFailure(std::string call, std::string message) {
    return {std::move(call), std::move(message), gpib::lastStatus(), gpib::lastError(),
            gpib::lastCount()};
}

} // namespace

std::vector<int> searchedAddresses(int controllerAddress) {
    std::vector<int> addresses;
    for (int address = 0; address <= gpib::kHighestPrimaryAddress; ++address) {
        if (address != controllerAddress) {
            addresses.push_back(address);
        }
    }
    return addresses;
}

Probe probeAddress(int address) {
    Probe probe;
    if (!gpib::offersListenerSearch()) {
        probe.kind = Probe::Kind::Unsupported;
        return probe;
    }
    int16_t listen = 0;
    if (gpib::ibln(gpib::kBoardIndex, address, gpib::kNoSecondaryAddress, listen) < 0) {
        probe.kind = Probe::Kind::Failed;
        probe.failure = lastFailure("ibln", "Error asking address " + std::to_string(address) +
                                                " for a listener.");
        return probe;
    }
    probe.kind = listen != 0 ? Probe::Kind::Listening : Probe::Kind::Silent;
    return probe;
}

Identity identify(int address) {
    Identity identity;
    const int16_t ud = gpib::ibdev(gpib::kBoardIndex, address, gpib::kNoSecondaryAddress,
                                   kTimeout3s, gpib::kEoiOnLastByte, gpib::kNoEndOfString);
    if (ud < 0) {
        identity.failure = lastFailure("ibdev", "Error opening device.");
        return identity;
    }
    if (gpib::ibwrt(ud, "ID?") < 0) {
        identity.failure = lastFailure("ibwrt", "Error Sending Command to Power Supply.");
    } else {
        std::array<char, kLongestIdentity> buffer{};
        if (gpib::ibrd(ud, buffer) < 0) {
            identity.failure = lastFailure("ibrd", "Error reading from the power supply.");
        } else {
            const auto count = static_cast<std::size_t>(static_cast<uint16_t>(gpib::lastCount()));
            std::string reply(buffer.data(), std::min(count, buffer.size()));
            while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) {
                reply.pop_back();
            }
            identity.reply = std::move(reply);
        }
    }
    gpib::ibonl(ud, 0); // the descriptor goes whatever came
    return identity;
}

std::string failureLine(const DriverFailure& failure) {
    const std::string text = failureReportText(failure);
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            line += "  ";
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

} // namespace instrument
