#pragma once

#include <functional>

class QObject;
class QThread;

// Work handed to another thread's event loop. What the work captures is handed over in an event
// of our own whose hand-over ThreadSanitizer is told of, not inside Qt's event queue, whose
// locks it cannot see (Qt is not built for it): a real race on the data stays visible, and no
// Qt call needs to be left out of its checks.
namespace threads {

// Runs `work` on `thread` at a turn of its event loop, in the order posted from one thread.
// Work for a thread that has ended is dropped.
void post(QThread* thread, std::function<void()> work);
// Runs `work` on the thread of `context`, and only while `context` still exists there.
void post(QObject* context, std::function<void()> work);

// Qt's record of the calling thread (a thread Qt did not start), named `name`; made under the
// lock that posting takes, as Qt writes its records of threads under locks of its own that
// ThreadSanitizer cannot see.
QThread* adoptThisThread(const char* name);

// The thread ends: its posted work that has not run is dropped, nothing more is posted to it.
void forgetThread(QThread* thread);

} // namespace threads
