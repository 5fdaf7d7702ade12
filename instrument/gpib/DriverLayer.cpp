#include "instrument/gpib/DriverLayer.h"

#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/NoBoardBackend.h"
#include "instrument/gpib/Registration.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace gpib {
namespace {

struct Installation {
    std::shared_ptr<Backend> backend = std::make_shared<NoBoardBackend>();
    unsigned generation = 1; // a new backend needs its own registration
};

// Never destroyed, so an instrument object cleaned up late still finds its backend.
Installation& installation() {
    static auto* current = new Installation();
    return *current;
}

// The program's last values, as the failure report shows them.
int16_t gLastStatus = 0;
int16_t gLastError = 0;
int16_t gLastCount = 0;

// The primary address behind each descriptor the installed backend handed out, for the trace.
class DeviceAddresses {
public:
    void opened(int ud, int pad) {
        const std::lock_guard lock(mutex_);
        addresses_[ud] = pad;
    }
    void closed(int ud) {
        const std::lock_guard lock(mutex_);
        addresses_.erase(ud);
    }
    void forgetAll() {
        const std::lock_guard lock(mutex_);
        addresses_.clear();
    }
    int of(int ud) const {
        const std::lock_guard lock(mutex_);
        const auto found = addresses_.find(ud);
        return found == addresses_.end() ? -1 : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, int> addresses_;
};

DeviceAddresses& deviceAddresses() {
    static auto* addresses = new DeviceAddresses();
    return *addresses;
}

// Which installation the calling thread has registered with (0: none yet).
thread_local unsigned tRegisteredGeneration = 0;

Backend& prepare() {
    Installation& current = installation();
    if (current.backend->needsRegistration() && tRegisteredGeneration != current.generation) {
        tRegisteredGeneration = current.generation;
        registerThreadGlobals(*current.backend);
    }
    return *current.backend;
}

// The program's last values and the call's result, in their 16-bit form.
int16_t keep(int result, int status, int error, long count) {
    gLastStatus = sixteenBit(status);
    gLastError = static_cast<int16_t>(error);
    gLastCount = sixteenBit(count);
    return sixteenBit(result);
}

int16_t finish(Backend& backend, int result) {
    return keep(result, backend.threadStatus(), backend.threadError(), backend.threadCount());
}

// The same call with a line in the bus trace; `received` names the buffer a read fills.
template <typename DriverCall>
int16_t traced(Backend& backend, trace::Call call, std::array<long, 6> arguments, int address,
               DriverCall driverCall, std::string_view written = {},
               std::span<const char> received = {}) {
    trace::CallScope scope(call, arguments);
    scope.setAddress(address);
    if (call == trace::Call::Ibwrt) {
        scope.setData(written);
    }
    const int result = driverCall();
    const int status = backend.threadStatus();
    const int error = backend.threadError();
    const long count = backend.threadCount();
    if (call == trace::Call::Ibrd) {
        const auto length = static_cast<std::size_t>(
            std::clamp<long>(count, 0, static_cast<long>(received.size())));
        scope.setData(std::string_view(received.data(), length));
    }
    scope.finish(result, status, error, count);
    return keep(result, status, error, count);
}

} // namespace

void installBackend(std::shared_ptr<Backend> backend) {
    Installation& current = installation();
    current.backend = backend ? std::move(backend) : std::make_shared<NoBoardBackend>();
    ++current.generation;
    deviceAddresses().forgetAll();
}

Backend& installedBackend() { return *installation().backend; }

int16_t ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
    Backend& backend = prepare();
    const auto call = [&] {
        const int ud = backend.ibdev(board, pad, sad, tmo, eot, eos);
        if (ud >= 0) {
            deviceAddresses().opened(ud, pad);
        }
        return ud;
    };
    if (trace::active()) {
        return traced(backend, trace::Call::Ibdev, {board, pad, sad, tmo, eot, eos}, pad, call);
    }
    return finish(backend, call());
}

int16_t ibclr(int16_t ud) {
    Backend& backend = prepare();
    const auto call = [&] { return backend.ibclr(ud); };
    if (trace::active()) {
        return traced(backend, trace::Call::Ibclr, {ud}, deviceAddresses().of(ud), call);
    }
    return finish(backend, call());
}

int16_t ibonl(int16_t ud, int v) {
    Backend& backend = prepare();
    const int address = deviceAddresses().of(ud);
    const auto call = [&] {
        const int result = backend.ibonl(ud, v);
        if (v == 0) {
            deviceAddresses().closed(ud);
        }
        return result;
    };
    if (trace::active()) {
        return traced(backend, trace::Call::Ibonl, {ud, v}, address, call);
    }
    return finish(backend, call());
}

int16_t ibwrt(int16_t ud, std::string_view bytes) {
    Backend& backend = prepare();
    const long count = static_cast<long>(bytes.size());
    const auto call = [&] { return backend.ibwrt(ud, bytes.data(), count); };
    if (trace::active()) {
        return traced(backend, trace::Call::Ibwrt, {ud, count}, deviceAddresses().of(ud), call,
                      bytes);
    }
    return finish(backend, call());
}

int16_t ibrd(int16_t ud, std::span<char> buffer) {
    Backend& backend = prepare();
    const long count = static_cast<long>(buffer.size());
    const auto call = [&] { return backend.ibrd(ud, buffer.data(), count); };
    if (trace::active()) {
        return traced(backend, trace::Call::Ibrd, {ud, count}, deviceAddresses().of(ud), call, {},
                      buffer);
    }
    return finish(backend, call());
}

int16_t ibln(int16_t ud, int pad, int sad, int16_t& listen) {
    Backend& backend = prepare();
    short answer = 0;
    int result = 0;
    int status = 0;
    int error = 0;
    long count = 0;
    const auto call = [&] {
        if (!backend.offersListenerSearch()) {
            status = result = kERR; // the driver has no such call
            error = kECAP;
            return;
        }
        result = backend.ibln(ud, pad, sad, &answer);
        status = backend.threadStatus();
        error = backend.threadError();
        count = backend.threadCount();
    };
    if (trace::active()) {
        trace::CallScope scope(trace::Call::Ibln, {ud, pad, sad});
        scope.setAddress(pad);
        call();
        scope.setArgument(3, answer);
        scope.finish(result, status, error, count);
    } else {
        call();
    }
    listen = answer;
    return keep(result, status, error, count);
}

bool offersListenerSearch() { return installedBackend().offersListenerSearch(); }

int16_t lastStatus() { return gLastStatus; }
int16_t lastError() { return gLastError; }
int16_t lastCount() { return gLastCount; }

int16_t sixteenBit(long value) {
    if (value > 32767) {
        // value - 65536 for every status word; larger counts keep their low 16 bits
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value)));
    }
    if (value < -1) {
        return static_cast<int16_t>(value & 0x7FFF);
    }
    return static_cast<int16_t>(value);
}

} // namespace gpib
