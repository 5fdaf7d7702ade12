#include "instrument/TraceFile.h"

#include "instrument/TraceText.h"

#include <cerrno>
#include <cstring>

namespace instrument {

std::shared_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::shared_ptr<TraceFile>(new TraceFile(stderr, false));
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::shared_ptr<TraceFile>(new TraceFile(file, true));
}

TraceFile::~TraceFile() {
    if (owned_) {
        std::fclose(file_);
    }
}

void TraceFile::record(const gpib::trace::Record& record) {
    const std::string line = traceLine(record, TraceData::Text) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace instrument
