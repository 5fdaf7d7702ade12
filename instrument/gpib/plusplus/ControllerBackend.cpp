#include "instrument/gpib/plusplus/ControllerBackend.h"

#include "instrument/gpib/BusTrace.h"
#include "instrument/gpib/GpibCodes.h"
#include "instrument/gpib/plusplus/ControllerProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gpib::plusplus {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Puts the controller in the state the driver calls assume: controller in charge, no read
// after write, EOI with the last byte, no end-of-string byte, and a mark after each reply.
const std::string kSetUp = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 1\n++eot_char " +
                           std::to_string(static_cast<int>(kEndOfReply)) + "\n";
constexpr milliseconds kVersionRetry{500};
// How long a far end may greet unasked before the first ++ver (a controller never does).
constexpr milliseconds kGreetingWait{100};
constexpr milliseconds kWriteWithin{3000};
// The controller's wait for a serial poll's answer, and what the backend allows beyond it.
constexpr milliseconds kSerialPollTimeout{500};
constexpr milliseconds kSerialPollMargin{500};
constexpr milliseconds kNoTimeout{1'000'000'000};
// The search's serial poll: a listening instrument answers within a few milliseconds.
constexpr milliseconds kSearchPollTimeout{100};
constexpr milliseconds kSearchAnswerWithin{2000};

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    return line;
}

// A serial poll's answer: the status byte as a decimal number.
bool isStatusByte(std::string_view line) {
    int value = -1;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    return !line.empty() && error == std::errc() && end == line.data() + line.size() &&
           value >= 0 && value <= 255;
}

void printNotice(const std::string& line) { std::fprintf(stderr, "orvandel: %s\n", line.c_str()); }

} // namespace

ControllerBackend::ControllerBackend(std::unique_ptr<Transport> transport, Options options)
    : transport_(std::move(transport)), options_(std::move(options)) {
    if (!options_.notice) {
        options_.notice = printNotice;
    }
}

ControllerBackend::~ControllerBackend() {
    if (transport_->isOpen()) {
        transport_->write({}, Clock::now() + kWriteWithin); // what is still queued
    }
    transport_->close();
}

int ControllerBackend::done(int status, int error, long count) {
    status_ = status;
    error_ = error;
    count_ = count;
    return status;
}

int ControllerBackend::lost() {
    // The next call opens the stream again; nothing that came before the drop is kept.
    transport_->close();
    unread_.clear();
    return failed(kEDVR);
}

bool ControllerBackend::send(std::string_view bytes) {
    trace::backendLine(std::string(transport_->kind()) + " write", bytes);
    return transport_->write(bytes, Clock::now() + kWriteWithin);
}

bool ControllerBackend::sendSoon(std::string_view bytes) {
    trace::backendLine(std::string(transport_->kind()) + " write", bytes);
    return transport_->queue(bytes);
}

Transport::Read ControllerBackend::receive(std::string& into, Deadline deadline) {
    const std::size_t before = into.size();
    const Transport::Read outcome = transport_->read(into, deadline);
    if (into.size() > before) {
        trace::backendLine(std::string(transport_->kind()) + " read",
                           std::string_view(into).substr(before));
    }
    return outcome;
}

bool ControllerBackend::discardUnasked() {
    std::string dropped;
    const bool open = transport_->discardInput(dropped);
    if (!dropped.empty()) {
        trace::backendLine(std::string(transport_->kind()) + " discarded", dropped);
    }
    return open;
}

bool ControllerBackend::answersVersion() {
    const Deadline giveUp = Clock::now() + options_.answerWithin;
    // A far end that talks before it is asked (an SSH or login banner, a boot message) has
    // not answered anything: take in what it says unasked and leave it out of the answer.
    std::string unasked;
    const Deadline quietBy = std::min(giveUp, Clock::now() + kGreetingWait);
    for (Transport::Read outcome = Transport::Read::Data; outcome == Transport::Read::Data;) {
        outcome = receive(unasked, quietBy);
        if (outcome == Transport::Read::Lost) {
            return false;
        }
    }
    // A controller that restarts on open misses what comes before it is up: ask again until
    // it answers, and send nothing else before.
    while (Clock::now() < giveUp) {
        if (!discardUnasked() || !send("++ver\n")) {
            return false;
        }
        const Deadline retry = std::min(giveUp, Clock::now() + (transport_->mayRestartOnOpen()
                                                                    ? kVersionRetry
                                                                    : options_.answerWithin));
        std::string answer;
        for (;;) {
            // Each whole line that came is judged on its own: a far end that echoes or
            // complains sends lines that are no version.
            for (std::size_t end = answer.find('\n'); end != std::string::npos;
                 end = answer.find('\n')) {
                const std::string line = answer.substr(0, end);
                answer.erase(0, end + 1);
                if (looksLikeVersionAnswer(line) && unasked.find(line) == std::string::npos) {
                    versionAnswer_ = std::string(withoutLineEnd(line));
                    return true;
                }
            }
            const Transport::Read outcome = receive(answer, retry);
            if (outcome == Transport::Read::Lost) {
                return false;
            }
            if (outcome == Transport::Read::TimedOut) {
                break;
            }
        }
    }
    return false;
}

bool ControllerBackend::openAndSetUp() {
    std::string problem;
    if (!transport_->open(problem)) {
        options_.notice(problem);
        return false;
    }
    if (!answersVersion()) {
        options_.notice("the device at " + transport_->where() +
                        " does not answer ++ver like a \"++\" GPIB controller; check that it is "
                        "one, and for a serial controller its baud rate");
        transport_->close();
        return false;
    }
    controllerAddress_.reset();
    controllerReadTimeoutMs_.reset();
    unread_.clear();
    if (!send(kSetUp)) {
        transport_->close();
        return false;
    }
    everOpened_ = true;
    return true;
}

bool ControllerBackend::ready() { return transport_->isOpen() || openAndSetUp(); }

const ControllerBackend::Device* ControllerBackend::device(int ud) const {
    const auto found = devices_.find(ud);
    return found == devices_.end() ? nullptr : &found->second;
}

bool ControllerBackend::setOnce(std::optional<long>& current, long value, const char* command) {
    if (current == value) {
        return true;
    }
    if (!sendSoon(std::string(command) + " " + std::to_string(value) + "\n")) {
        return false;
    }
    current = value;
    return true;
}

bool ControllerBackend::selectAddress(int pad) {
    return setOnce(controllerAddress_, pad, "++addr");
}

bool ControllerBackend::selectReadTimeout(long timeoutMs) {
    return setOnce(controllerReadTimeoutMs_,
                   std::clamp<long>(timeoutMs == 0 ? kLongestControllerReadTimeoutMs : timeoutMs, 1,
                                    kLongestControllerReadTimeoutMs),
                   "++read_tmo_ms");
}

const ControllerBackend::Device* ControllerBackend::usableDevice(int ud) {
    const Device* target = device(ud);
    if (!target) {
        failed(kEDVR);
        return nullptr;
    }
    if (!ready()) {
        failed(everOpened_ ? kEDVR : kENEB); // lost and not back, or never there
        return nullptr;
    }
    return target;
}

int ControllerBackend::ibdev(int, int pad, int, int tmo, int, int) {
    if (pad < 0 || pad > kHighestPrimaryAddress) {
        done(kERR, kEARG, 0);
        return -1;
    }
    if (!ready()) {
        done(kERR, kENEB, 0);
        return -1;
    }
    const int ud = nextDescriptor_++;
    devices_[ud] = Device{pad, timeoutMilliseconds(tmo)};
    done(kCMPL, 0, 0);
    return ud;
}

int ControllerBackend::ibclr(int ud) {
    const Device* target = usableDevice(ud);
    if (!target) {
        return status_;
    }
    unread_.erase(target->pad);
    if (!selectAddress(target->pad) || !sendSoon("++clr\n")) {
        return lost();
    }
    // A controller cannot tell that nobody listens at an address, but a serial poll there
    // goes unanswered: that is the board's "no listener".
    const std::optional<bool> listener = answersSerialPoll(target->pad);
    if (!listener) {
        return lost();
    }
    return *listener ? done(kCMPL, 0, 0) : failed(kENOL);
}

std::optional<bool> ControllerBackend::answersSerialPoll(int pad) {
    if (!discardUnasked() || !selectReadTimeout(kSerialPollTimeout.count()) ||
        !send("++spoll " + std::to_string(pad) + "\n")) {
        return std::nullopt;
    }
    std::string answer;
    const Deadline deadline = Clock::now() + kSerialPollTimeout + kSerialPollMargin;
    while (answer.find('\n') == std::string::npos) {
        const Transport::Read outcome = receive(answer, deadline);
        if (outcome == Transport::Read::Lost) {
            return std::nullopt;
        }
        if (outcome == Transport::Read::TimedOut) {
            return false;
        }
    }
    // A status byte, or an error line from a firmware without ++spoll: someone may listen.
    return true;
}

int ControllerBackend::ibln(int, int pad, int, short* listen) {
    *listen = 0;
    if (pad < 0 || pad > kHighestPrimaryAddress) {
        return failed(kEARG);
    }
    if (!ready()) {
        return failed(everOpened_ ? kEDVR : kENEB);
    }
    // ++spoll with an address leaves the controller's ++addr as it was.
    if (!discardUnasked() || !selectReadTimeout(kSearchPollTimeout.count()) ||
        !send("++spoll " + std::to_string(pad) + "\n++ver\n")) {
        return lost();
    }
    const Deadline deadline = Clock::now() + kSearchPollTimeout + kSearchAnswerWithin;
    std::string received;
    std::vector<std::string> pollAnswer;
    for (;;) {
        for (std::size_t end = received.find('\n'); end != std::string::npos;
             end = received.find('\n')) {
            const std::string line(withoutLineEnd(std::string_view(received).substr(0, end)));
            received.erase(0, end + 1);
            if (line == versionAnswer_) {
                if (pollAnswer.empty()) {
                    return done(kCMPL, 0, 0); // the poll went unanswered: nobody there
                }
                if (!isStatusByte(pollAnswer.front())) {
                    return failed(kECAP); // a firmware without the serial poll
                }
                *listen = 1;
                return done(kCMPL, 0, 0);
            }
            if (!line.empty()) {
                pollAnswer.push_back(line);
            }
        }
        const Transport::Read outcome = receive(received, deadline);
        if (outcome == Transport::Read::Lost) {
            return lost();
        }
        if (outcome == Transport::Read::TimedOut) {
            return lost(); // a controller that stops answering ++ver is opened afresh
        }
    }
}

int ControllerBackend::ibonl(int ud, int v) {
    if (!device(ud)) {
        return failed(kEDVR);
    }
    if (v == 0) {
        devices_.erase(ud); // nothing to tell the controller
    }
    return done(kCMPL, 0, 0);
}

int ControllerBackend::ibwrt(int ud, const char* bytes, long count) {
    const Device* target = usableDevice(ud);
    if (!target) {
        return status_;
    }
    unread_.erase(target->pad); // a new message: the instrument drops its unread output
    // The message leaves with the next call's bytes (a query's read request goes in the same
    // packet) or when the program returns to its event loop.
    if (!selectAddress(target->pad) ||
        !sendSoon(escapedMessage(std::string_view(bytes, static_cast<std::size_t>(count))))) {
        return lost();
    }
    return done(kCMPL, 0, count);
}

int ControllerBackend::deliver(int pad, char* buffer, long count) {
    std::string& reply = unread_[pad];
    const std::size_t given = std::min(reply.size(), static_cast<std::size_t>(std::max(0L, count)));
    std::memcpy(buffer, reply.data(), given);
    reply.erase(0, given);
    const bool whole = reply.empty();
    if (whole) {
        unread_.erase(pad);
    }
    return done(whole ? (kEND | kCMPL) : kCMPL, 0, static_cast<long>(given));
}

int ControllerBackend::ibrd(int ud, char* buffer, long count) {
    const Device* target = usableDevice(ud);
    if (!target) {
        return status_;
    }
    const int pad = target->pad;
    if (unread_.count(pad) != 0) {
        return deliver(pad, buffer, count); // the instrument still holds the rest
    }
    const Deadline deadline =
        Clock::now() + (target->timeoutMs == 0 ? kNoTimeout : milliseconds(target->timeoutMs));
    // Nothing that came unasked (a reply that came after its read timed out, a late answer
    // to ++ver, a firmware's error line) may pass for this reply.
    if (!discardUnasked() || !selectAddress(pad) || !selectReadTimeout(target->timeoutMs) ||
        !send("++read eoi\n")) {
        return lost();
    }
    std::string received;
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        const std::size_t before = received.size();
        const Transport::Read outcome = receive(received, deadline);
        if (outcome == Transport::Read::Lost) {
            return lost();
        }
        end = received.find(kEndOfReply, before);
        if (end == std::string::npos && outcome == Transport::Read::TimedOut) {
            return done(kERR | kTIMO | kCMPL, kEABO, 0);
        }
    }
    received.resize(end); // anything after the mark is not part of this reply
    unread_[pad] = std::move(received);
    return deliver(pad, buffer, count);
}

} // namespace gpib::plusplus
