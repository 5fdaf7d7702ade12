#pragma once

#include "instrument/operator/OperatorPrompt.h"

#include <QString>

namespace ui {

// The operator's prompts as modal message boxes titled with the program's name.
class QtOperatorPrompt final : public orvandel::OperatorPrompt {
public:
    orvandel::PromptAnswer ask(const orvandel::Prompt& prompt) override;
};

// The same box for a window's own message with only OK.
void showMessage(const QString& text);

} // namespace ui
