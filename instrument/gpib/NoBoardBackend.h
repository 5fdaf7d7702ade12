#pragma once

#include "instrument/gpib/Backend.h"

namespace gpib {

// What a driver without any interface board answers: every call fails with ENEB.
class NoBoardBackend final : public Backend {
public:
    int ibdev(int, int, int, int, int, int) override;
    int ibclr(int) override;
    int ibonl(int, int) override;
    int ibwrt(int, const char*, long) override;
    int ibrd(int, char*, long) override;
    bool offersListenerSearch() const override { return true; }
    int ibln(int, int, int, short* listen) override;
    int threadStatus() override;
    int threadError() override;
    long threadCount() override { return 0; }
};

} // namespace gpib
