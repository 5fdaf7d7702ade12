#pragma once

#include "simulator/SimulatedBus.h"
#include "tests/support/OperatorFixture.h"

#include <memory>

namespace testing_support {

// A fresh simulated bus with the supply at address 2, a scripted operator and an end-at-once
// handler that throws ProgramEnded.
class BusFixture : public OperatorFixture {
protected:
    void SetUp() override {
        OperatorFixture::SetUp();
        bus = std::make_shared<simulator::SimulatedBus>();
        gpib::installBackend(bus);
    }

    // Connects the shared object at the supply's address and forgets the traffic so far.
    void connectSupply() {
        ASSERT_EQ(supply().Connect(2), 1);
        bus->clearTranscript();
    }

    std::shared_ptr<simulator::SimulatedBus> bus;
};

} // namespace testing_support
