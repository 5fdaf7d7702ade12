#include "threads/Handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <map>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define ORVANDEL_HANDED_OVER(address) __tsan_release(address)
#define ORVANDEL_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define ORVANDEL_HANDED_OVER(address) (void)(address)
#define ORVANDEL_TAKEN_OVER(address) (void)(address)
#endif

namespace threads {
namespace {

const auto kWorkEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent final : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(kWorkEvent), work_(std::move(work)) {}
    std::function<void()> work_;
};

// Receives the work posted to its thread; one per thread, living there.
class Postman final : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != kWorkEvent) {
            return QObject::event(event);
        }
        auto* handed = static_cast<WorkEvent*>(event);
        if (handed->work_) {
            handed->work_();
        }
        return true;
    }
};

struct Postmen {
    std::mutex mutex;
    std::map<QThread*, Postman*> byThread;
};

#if defined(__SANITIZE_THREAD__)
// Qt reads a posted event (its type, in its event filters) before the receiver's event() is
// called: the event is taken over first, as each is sent. A no-op for events not handed over.
bool takeOverBeforeSending(void** data) {
    ORVANDEL_TAKEN_OVER(data[1]); // receiver, event, result
    return false;                 // sent as usual
}
#endif

Postmen& postmen() {
    static auto* all = [] {
#if defined(__SANITIZE_THREAD__)
        QInternal::registerCallback(QInternal::EventNotifyCallback, takeOverBeforeSending);
#endif
        return new Postmen(); // as long as the program
    }();
    return *all;
}

} // namespace

void post(QThread* thread, std::function<void()> work) {
    if (thread == nullptr) {
        return;
    }
    Postmen& all = postmen();
    const std::lock_guard lock(all.mutex);
    Postman*& postman = all.byThread[thread];
    if (postman == nullptr) {
        postman = new Postman();
        postman->moveToThread(thread);
    }
    auto* event = new WorkEvent(std::move(work));
    ORVANDEL_HANDED_OVER(event);
    QCoreApplication::postEvent(postman, event);
}

QThread* adoptThisThread(const char* name) {
    const std::lock_guard lock(postmen().mutex);
    QThread* self = QThread::currentThread();
    self->setObjectName(QString::fromLatin1(name));
    return self;
}

void post(QObject* context, std::function<void()> work) {
    post(context->thread(), [context = QPointer<QObject>(context), work = std::move(work)] {
        if (!context.isNull()) {
            work();
        }
    });
}

void forgetThread(QThread* thread) {
    Postmen& all = postmen();
    Postman* postman = nullptr;
    {
        const std::lock_guard lock(all.mutex);
        const auto found = all.byThread.find(thread);
        if (found == all.byThread.end()) {
            return;
        }
        postman = found->second;
        all.byThread.erase(found);
    }
    delete postman; // on its own thread, or once that thread has left its loop
}

} // namespace threads
