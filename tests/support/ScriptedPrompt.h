#pragma once

#include "instrument/operator/OperatorPrompt.h"

#include <deque>
#include <functional>
#include <vector>

namespace testing_support {

// Records every prompt and answers from a queue; with the queue empty it takes the default.
class ScriptedPrompt final : public orvandel::OperatorPrompt {
public:
    orvandel::PromptAnswer ask(const orvandel::Prompt& prompt) override {
        asked.push_back(prompt);
        if (whileShown) {
            whileShown(); // what goes on while the box is up
        }
        if (answers.empty()) {
            return prompt.defaultAnswer;
        }
        const orvandel::PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const orvandel::Prompt& prompt : asked) {
            result.push_back(prompt.text);
        }
        return result;
    }

    std::deque<orvandel::PromptAnswer> answers;
    std::function<void()> whileShown;
    std::vector<orvandel::Prompt> asked;
};

// Thrown by the test's end-at-once handler, so the flow stops where the program would end.
struct ProgramEnded {
    int exitStatus;
};

} // namespace testing_support
