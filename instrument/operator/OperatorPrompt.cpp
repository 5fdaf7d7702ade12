#include "instrument/operator/OperatorPrompt.h"

#include <cstdio>
#include <utility>

namespace orvandel {
namespace {

// Used before a window system is up (and by command-line tools): prints the text and takes
// the default answer, which for the driver report is Retry.
class ConsolePrompt final : public OperatorPrompt {
public:
    PromptAnswer ask(const Prompt& prompt) override {
        std::fprintf(stderr, "Orvandel: %s\n", prompt.text.c_str());
        return prompt.defaultAnswer;
    }
};

std::shared_ptr<OperatorPrompt>& installed() {
    static std::shared_ptr<OperatorPrompt> prompt = std::make_shared<ConsolePrompt>();
    return prompt;
}

class RoutedPrompt final : public OperatorPrompt {
public:
    PromptAnswer ask(const Prompt& prompt) override { return route(prompt); }
    PromptRoute route;
};

thread_local RoutedPrompt tRouted;

} // namespace

void installOperatorPrompt(std::shared_ptr<OperatorPrompt> prompt) {
    installed() = prompt ? std::move(prompt) : std::make_shared<ConsolePrompt>();
}

OperatorPrompt& operatorPrompt() {
    if (tRouted.route) {
        return tRouted;
    }
    return *installed();
}

void routePromptsOfThisThread(PromptRoute route) { tRouted.route = std::move(route); }

} // namespace orvandel
