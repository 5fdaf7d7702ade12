#pragma once

#include <functional>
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
// The prompt for the calling thread: the installed one, or the route set for this thread.
OperatorPrompt& operatorPrompt();

// Prompts asked on the calling thread go to `route` instead (the bus thread hands them to the
// thread that shows windows and waits for the answer); empty: the installed prompt again.
using PromptRoute = std::function<PromptAnswer(const Prompt&)>;
void routePromptsOfThisThread(PromptRoute route);

} // namespace orvandel
