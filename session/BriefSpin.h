#pragma once

#include <atomic>
#include <chrono>
#include <functional>

// Waiting a few microseconds on the processor instead of going to sleep: on an idle machine a
// sleeping thread's wake-up (on a virtual machine an interrupt through the host) costs more
// than the wait it ends. On a busy machine it is the other way round: a spinning thread keeps
// a processor others want, and a spinner put off its processor comes back late, while a woken
// sleeper runs at once. So a thread spins only while the machine has a processor to spare
// (threads other than spinning ones, on average, leave one free), and gives its processor to
// any thread waiting for it at each look.
namespace session {

// The processor this thread runs on now; -1 where the system does not say.
int currentProcessor();

// Looks at `ready` until it is true or `budget` has passed; returns its last answer. On a busy
// machine (see above) it looks once. With `partner`, the processor of the thread that makes
// `ready` true (-1: unknown), it stops looking while that is this thread's own processor: the
// partner runs only once this thread lets go of it.
bool spinBriefly(const std::function<bool()>& ready, std::chrono::microseconds budget,
                 const std::atomic<int>* partner = nullptr);

} // namespace session
