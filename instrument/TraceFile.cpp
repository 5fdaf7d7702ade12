#include "instrument/TraceFile.h"

#include "instrument/TraceText.h"

#ifdef _WIN32
#include "instrument/gpib/WidePath.h"
#endif

#include <cerrno>
#include <cstring>
#include <mutex>

namespace instrument {

namespace {
std::mutex gProblemMutex;
std::string gProblem;
} // namespace

std::string TraceFile::problem() {
    const std::lock_guard<std::mutex> lock(gProblemMutex);
    return gProblem;
}

std::shared_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::shared_ptr<TraceFile>(new TraceFile(stderr, false, "standard error"));
    }
#ifdef _WIN32
    std::FILE* file = _wfopen(gpib::widePath(path).c_str(), L"w");
#else
    std::FILE* file = std::fopen(path.c_str(), "w");
#endif
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::shared_ptr<TraceFile>(new TraceFile(file, true, path));
}

TraceFile::~TraceFile() {
    if (owned_) {
        std::fclose(file_);
    }
}

void TraceFile::record(const gpib::trace::Record& record) {
    if (failed_) {
        return;
    }
    const std::string line = traceLine(record, TraceData::Text) + "\n";
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size() && std::fflush(file_) == 0) {
        return;
    }
    failed_ = true;
    const std::string reason = errno != 0 ? std::strerror(errno) : "write error";
    const std::string said = "the bus trace could not be written to " + path_ + " (" + reason +
                             ") from call " + std::to_string(record.sequence) +
                             " on; writing it has stopped";
    {
        const std::lock_guard<std::mutex> lock(gProblemMutex);
        gProblem = said;
    }
    std::fprintf(stderr, "orvandel: %s\n", said.c_str());
}

} // namespace instrument
