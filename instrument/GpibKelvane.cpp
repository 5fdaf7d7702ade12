#include "instrument/GpibKelvane.h"

#include "instrument/DriverFailure.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/gpib/GpibCodes.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr std::size_t kReplyBufferLength = 30;
constexpr int kOffline = 0;

} // namespace

GpibKelvane::GpibKelvane(CleanUp cleanUp) : cleanUp_(cleanUp) {}

GpibKelvane::~GpibKelvane() {
    if (cleanUp_ == CleanUp::OnlyAnOpenedDevice && DeviceHandle == 0) {
        return;
    }
    if (gpib::ibclr(DeviceHandle) < 0) {
        ReportGpibError("Error clearing device.", "ibclr");
    }
    if (gpib::ibonl(DeviceHandle, kOffline) < 0) {
        ReportGpibError("Error putting device off-line.", "ibonl");
    }
}

int16_t GpibKelvane::Connect(int16_t address) {
    DeviceHandle = gpib::ibdev(gpib::kBoardIndex, address, gpib::kNoSecondaryAddress,
                               gpib::kTimeout10s, gpib::kEoiOnLastByte, gpib::kNoEndOfString);
    if (DeviceHandle < 0) {
        ReportGpibError("Error opening device.", "ibdev");
        DeviceHandle = 0;
        return -1;
    }
    if (gpib::ibclr(DeviceHandle) < 0) {
        ReportGpibError("Error clearing device.", "ibclr");
        if (gpib::ibonl(DeviceHandle, kOffline) < 0) {
            ReportGpibError("Error putting device off-line.", "ibonl");
        }
        return -1;
    }
    // Without a usable reply a limit reads 0, as before any connection.
    maxVoltage_ = VMAX().value_or(0.0);
    maxCurrent_ = IMAX().value_or(0.0);
    return 1;
}

int16_t GpibKelvane::ConnectDevice(const std::string& /*name*/) { return -1; }

int16_t GpibKelvane::SendCommand(std::string_view command) {
    if (gpib::ibwrt(DeviceHandle, command) >= 0) {
        return 1;
    }
    ReportGpibError("Error Sending Command to Power Supply.", "ibwrt");
    return -1;
}

std::string GpibKelvane::QueryCommand(std::string_view query) {
    // The reply starts with the instrument's echo of the mnemonic: that many characters go.
    const std::size_t headerLength = query.empty() ? 0 : query.size() - 1;
    std::array<char, kReplyBufferLength> buffer;
    buffer.fill(' ');

    if (SendCommand(query) != 1) {
        return {};
    }
    if (gpib::ibrd(DeviceHandle, buffer) <= 0) {
        ReportGpibError("Error reading from the power supply.", "ibrd");
        return {};
    }
    const std::string_view received(buffer.data(), buffer.size());
    const std::size_t carriageReturn = received.find('\r');
    if (carriageReturn == std::string_view::npos) {
        return {};
    }
    const std::string_view reply = received.substr(0, carriageReturn + 1);
    if (reply.size() <= headerLength) {
        return {};
    }
    return std::string(reply.substr(headerLength));
}

int16_t GpibKelvane::Write(std::string_view message) { return SendCommand(message); }

std::optional<std::string> GpibKelvane::ReadReply() {
    constexpr std::size_t kLongestReply = 65536; // an instrument's reply is a line of text
    std::array<char, 256> buffer{};
    std::string reply;
    while (reply.size() < kLongestReply) {
        const int16_t status = gpib::ibrd(DeviceHandle, buffer);
        if (status <= 0) {
            ReportGpibError("Error reading from the power supply.", "ibrd");
            return std::nullopt;
        }
        const auto count = static_cast<std::size_t>(static_cast<uint16_t>(gpib::lastCount()));
        reply.append(buffer.data(), std::min(count, buffer.size()));
        if ((status & gpib::kEND) != 0 || count < buffer.size()) {
            break;
        }
    }
    return reply;
}

void GpibKelvane::ReportGpibError(std::string_view message, std::string_view call) const {
    instrument::reportFailure({std::string(call), std::string(message), gpib::lastStatus(),
                               gpib::lastError(), gpib::lastCount()});
}
