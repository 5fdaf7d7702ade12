#pragma once

#include "instrument/GpibKelvane.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/operator/ProgramEnd.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// A scripted operator and an end-at-once handler that throws ProgramEnded, and an instrument
// object for the test, made on first use; afterwards the object is released (its clean-up's
// reports take Retry) and no bus is installed.
class OperatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        prompt = std::make_shared<ScriptedPrompt>();
        orvandel::installOperatorPrompt(prompt);
        orvandel::setProgramEndHandler([](int status) { throw ProgramEnded{status}; });
    }

    void TearDown() override {
        prompt->answers.clear();
        releaseSupply();
        orvandel::setProgramEndHandler({});
        orvandel::installOperatorPrompt(nullptr);
        gpib::installBackend(nullptr);
    }

    // The test's instrument object, made on first use; released, it is destroyed at once (its
    // clean-up runs) and the next use makes a fresh one.
    Kelvane& supply() {
        if (!supply_) {
            supply_ = std::make_unique<GpibKelvane>();
        }
        return *supply_;
    }
    void releaseSupply() { const std::unique_ptr<Kelvane> released = std::move(supply_); }
    bool supplyExists() const { return supply_ != nullptr; }

    std::shared_ptr<ScriptedPrompt> prompt;

private:
    std::unique_ptr<Kelvane> supply_;
};

} // namespace testing_support
