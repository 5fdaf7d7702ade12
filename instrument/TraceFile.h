#pragma once

#include "instrument/gpib/BusTrace.h"

#include <cstdio>
#include <memory>
#include <string>

namespace instrument {

// Writes each bus trace record as one text line as it happens, flushed line by line so that a
// crash keeps everything up to the last call. The first line that cannot be written (a full
// disk) ends the writing: it is said once, on standard error and in problem(), and the
// program goes on.
class TraceFile final : public gpib::trace::Sink {
public:
    // "-" is standard error. Nothing, with the system's reason in `error`, when the file
    // cannot be opened for writing.
    static std::shared_ptr<TraceFile> open(const std::string& path, std::string& error);
    ~TraceFile() override;
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    void record(const gpib::trace::Record& record) override;

    // Why the trace file stopped being written, for any window to show; empty while it works.
    static std::string problem();

private:
    TraceFile(std::FILE* file, bool owned, std::string path)
        : file_(file), owned_(owned), path_(std::move(path)) {}
    std::FILE* file_;
    bool owned_;
    std::string path_;
    bool failed_ = false;
};

} // namespace instrument
