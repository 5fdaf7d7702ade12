/*
 * Routes each prompt the instrument layer raises on the calling thread to the thread of `shower`.
 * There the operator is asked, while the calling thread blocks on a condition variable until the
 * answer is stored.
 */
#include "session/BoxRoute.h"

#include "instrument/operator/OperatorPrompt.h"
#include "threads/Handover.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace session {

void routeBoxesOfThisThreadTo(QObject* shower) {
    orvandel::routePromptsOfThisThread([shower](const orvandel::Prompt& prompt) {
        // The question and its answer cross under this lock, where ThreadSanitizer sees them.
        struct Asked {
            std::mutex mutex;
            std::condition_variable answered;
            orvandel::Prompt prompt;
            std::optional<orvandel::PromptAnswer> answer;
        };
        auto asked = std::make_shared<Asked>();
        {
            const std::lock_guard lock(asked->mutex);
            asked->prompt = prompt;
        }
        // The posted task and the waiting thread share the state through the shared pointer. The
        // task asks the operator without holding the lock.
        threads::post(shower, [asked] {
            orvandel::Prompt shown;
            {
                const std::lock_guard lock(asked->mutex);
                shown = asked->prompt;
            }
            const orvandel::PromptAnswer answer = orvandel::operatorPrompt().ask(shown);
            const std::lock_guard lock(asked->mutex);
            asked->answer = answer;
            asked->answered.notify_all();
        });
        std::unique_lock lock(asked->mutex);
        // The predicate covers an answer stored before this wait starts, and spurious wake-ups.
        asked->answered.wait(lock, [&asked] { return asked->answer.has_value(); });
        return *asked->answer;
    });
}

} // namespace session
