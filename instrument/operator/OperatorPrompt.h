#pragma once

#include <memory>
#include <string>

namespace orvandel {

// Everything the program asks the operator in a message box goes through this interface, so
// the instrument layer needs no windowing toolkit and tests can answer from a script.
enum class PromptButtons { Ok, RetryCancel };
enum class PromptIcon { None, Stop };
enum class PromptAnswer { Ok, Retry, Cancel };

struct Prompt {
    std::string text;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    PromptAnswer defaultAnswer = PromptAnswer::Ok;
};

class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;
    // Shows the prompt modally and returns the operator's answer.
    virtual PromptAnswer ask(const Prompt& prompt) = 0;
};

// Installs the prompt used from now on; an empty pointer restores the console fallback.
void installOperatorPrompt(std::shared_ptr<OperatorPrompt> prompt);
OperatorPrompt& operatorPrompt();

} // namespace orvandel
