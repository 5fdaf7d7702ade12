#pragma once

#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/operator/ProgramEnd.h"
#include "simulator/SimulatedBus.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// A fresh simulated bus with the supply at address 2, a scripted operator and an end-at-once
// handler that throws ProgramEnded.
class BusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bus = std::make_shared<simulator::SimulatedBus>();
        gpib::installBackend(bus);
        prompt = std::make_shared<ScriptedPrompt>();
        orvandel::installOperatorPrompt(prompt);
        orvandel::setProgramEndHandler([](int status) { throw ProgramEnded{status}; });
    }

    void TearDown() override {
        prompt->answers.clear(); // the clean-up's reports take Retry
        GlobalValues::ReleaseSupply();
        orvandel::setProgramEndHandler({});
        orvandel::installOperatorPrompt(nullptr);
        gpib::installBackend(nullptr);
    }

    // Connects the shared object at the supply's address and forgets the traffic so far.
    void connectSupply() {
        ASSERT_EQ(GlobalValues::Supply().Connect(2), 1);
        bus->clearTranscript();
    }

    std::shared_ptr<simulator::SimulatedBus> bus;
    std::shared_ptr<ScriptedPrompt> prompt;
};

} // namespace testing_support
