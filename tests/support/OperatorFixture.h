#pragma once

#include "globals/GlobalValues.h"
#include "instrument/gpib/DriverLayer.h"
#include "instrument/operator/ProgramEnd.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

// A scripted operator and an end-at-once handler that throws ProgramEnded; afterwards the
// shared object is released (its clean-up's reports take Retry) and no bus is installed.
class OperatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        prompt = std::make_shared<ScriptedPrompt>();
        orvandel::installOperatorPrompt(prompt);
        orvandel::setProgramEndHandler([](int status) { throw ProgramEnded{status}; });
    }

    void TearDown() override {
        prompt->answers.clear();
        GlobalValues::ReleaseSupply();
        orvandel::setProgramEndHandler({});
        orvandel::installOperatorPrompt(nullptr);
        gpib::installBackend(nullptr);
    }

    std::shared_ptr<ScriptedPrompt> prompt;
};

} // namespace testing_support
