#pragma once

#include "instrument/gpib/vxi11/Rpc.h"
#include "tests/support/ScriptedFarEnd.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A VXI-11 gateway played from a script, for the replies the emulated gateway never gives: a
// portmapper that names its core channel, and a core channel that keeps every call it is sent
// (the record's bytes as they came) and answers each with the results `answer` gives for it
// (the Device_ErrorCode first). Where it gives nothing, the gateway answers as a healthy one
// whose instrument answers every read with `kReply` and END.
class ScriptedGateway {
public:
    using Answer = std::function<std::optional<std::string>(const gpib::vxi11::Call& call)>;
    static constexpr const char* kReply = "VOUT 2.000\r\n";

    explicit ScriptedGateway(Answer answer = {})
        : answer_(std::move(answer)),
          core_(std::make_unique<ScriptedFarEnd>(
              "", [this](const std::string& received) { return serve(coreStream_, received); })),
          portmapper_(std::make_unique<ScriptedFarEnd>("", [this](const std::string& received) {
              return serve(portmapperStream_, received);
          })) {}
    ~ScriptedGateway() {
        portmapper_.reset(); // their threads stop before what they use goes
        core_.reset();
    }
    ScriptedGateway(const ScriptedGateway&) = delete;
    ScriptedGateway& operator=(const ScriptedGateway&) = delete;

    int portmapperPort() const { return portmapper_->port(); }
    // The records received so far: the portmapper's first, then the core channel's.
    std::vector<std::string> records() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    std::vector<gpib::vxi11::Call> calls() const {
        std::vector<gpib::vxi11::Call> parsed;
        for (const std::string& record : records()) {
            parsed.push_back(gpib::vxi11::parseCall(record).value_or(gpib::vxi11::Call{}));
        }
        return parsed;
    }
    // The procedures of the core channel's calls in order.
    std::vector<std::uint32_t> coreProcedures() const {
        std::vector<std::uint32_t> procedures;
        for (const gpib::vxi11::Call& call : calls()) {
            if (call.program == gpib::vxi11::kCoreProgram) {
                procedures.push_back(call.procedure);
            }
        }
        return procedures;
    }

private:
    // What a healthy gateway answers: link 1 made (then 2, ...), every write taken whole, every
    // read the whole reply with END, every status-byte read a status byte.
    std::string healthy(const gpib::vxi11::Call& call) {
        using namespace gpib::vxi11;
        XdrWriter results;
        switch (call.procedure) {
        case kCreateLink: return results.i32(0).i32(nextLink_++).u32(0).u32(1 << 20).bytes();
        case kDeviceWrite: {
            XdrReader in(call.arguments);
            in.u32();
            in.u32();
            in.u32();
            in.u32();
            return results.i32(0).u32(static_cast<std::uint32_t>(in.opaque().size())).bytes();
        }
        case kDeviceRead: return results.i32(0).i32(4).opaque(kReply).bytes();
        case kDeviceReadStb: return results.i32(0).u32(0).bytes(); // a status byte of 0
        default: return results.i32(0).bytes();
        }
    }
    std::string serve(gpib::vxi11::RecordReader& stream, const std::string& received) {
        using namespace gpib::vxi11;
        stream.feed(received);
        std::string replies;
        while (const std::optional<std::string> record = stream.next()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                records_.push_back(*record);
            }
            const std::optional<Call> call = parseCall(*record);
            if (!call) {
                continue;
            }
            std::string results;
            if (call->program == kPortmapperProgram) {
                results = XdrWriter().u32(static_cast<std::uint32_t>(core_->port())).bytes();
            } else {
                std::optional<std::string> scripted = answer_ ? answer_(*call) : std::nullopt;
                results = scripted ? std::move(*scripted) : healthy(*call);
            }
            replies += recordMarked(replyMessage(call->xid, 0, results));
        }
        return replies;
    }

    Answer answer_;
    std::int32_t nextLink_ = 1;
    mutable std::mutex mutex_;
    std::vector<std::string> records_;
    gpib::vxi11::RecordReader coreStream_;
    gpib::vxi11::RecordReader portmapperStream_;
    std::unique_ptr<ScriptedFarEnd> core_;
    std::unique_ptr<ScriptedFarEnd> portmapper_;
};

} // namespace testing_support
