#pragma once

#include "instrument/BusSearch.h"
#include "instrument/gpib/GpibCodes.h"

#include <chrono>
#include <optional>
#include <vector>

namespace testing_support {

struct SearchResult {
    std::vector<int> found;
    std::optional<instrument::Probe> stop; // the probe that ended it early (failed, unsupported)
    int stoppedAt = -1;
    int asked = 0;
    bool outOfTime = false; // given up after the address that took it past `within`
    std::chrono::steady_clock::duration took{};
};

// The search as the window makes it, one address after the other: ended by a probe that is
// neither listening nor silent, or (a cancel) before the first address above `lastAsked`. A
// test gives up on a search that is still going after `within`.
inline SearchResult
searchBus(int lastAsked = gpib::kHighestPrimaryAddress,
          std::chrono::steady_clock::duration within = std::chrono::minutes(10)) {
    using Clock = std::chrono::steady_clock;
    SearchResult result;
    const Clock::time_point started = Clock::now();
    for (const int address : instrument::searchedAddresses()) {
        if (address > lastAsked) {
            break;
        }
        const instrument::Probe probe = instrument::probeAddress(address);
        ++result.asked;
        if (probe.kind == instrument::Probe::Kind::Listening) {
            result.found.push_back(address);
        } else if (probe.kind != instrument::Probe::Kind::Silent) {
            result.stop = probe;
            result.stoppedAt = address;
            break;
        }
        if (Clock::now() - started > within) {
            result.outOfTime = true;
            break;
        }
    }
    result.took = Clock::now() - started;
    return result;
}

// The tables of the search tests: where the devices sit.
inline std::vector<std::vector<int>> deviceTables() {
    std::vector<int> everyAddress;
    for (int address = 1; address <= gpib::kHighestPrimaryAddress; ++address) {
        everyAddress.push_back(address);
    }
    return {{}, {2}, {1, 5, 17}, {30}, everyAddress};
}

} // namespace testing_support
