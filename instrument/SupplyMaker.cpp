#include "instrument/SupplyMaker.h"

#include "instrument/GpibKelvane.h"

#include <mutex>

namespace instrument {
namespace {

std::mutex gMutex; // the maker is set on the windows' thread and used on the bus thread
SupplyMaker gMaker;

} // namespace

void setSupplyMaker(SupplyMaker maker) {
    const std::lock_guard lock(gMutex);
    gMaker = std::move(maker);
}

std::unique_ptr<Kelvane> makeSupply(Kelvane::CleanUp cleanUp) {
    SupplyMaker maker;
    {
        const std::lock_guard lock(gMutex);
        maker = gMaker;
    }
    return maker ? maker(cleanUp) : std::make_unique<GpibKelvane>(cleanUp);
}

} // namespace instrument
