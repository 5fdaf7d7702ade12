#pragma once

#include "instrument/gpib/BusTrace.h"

#include <vector>

namespace testing_support {

// A bus trace listener that keeps every record it is told.
struct RecordingSink final : gpib::trace::Sink {
    void record(const gpib::trace::Record& record) override { records.push_back(record); }
    std::vector<gpib::trace::Record> records;
};

} // namespace testing_support
