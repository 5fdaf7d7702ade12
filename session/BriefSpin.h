#pragma once

#include <chrono>
#include <functional>

// Waiting a few microseconds on the processor instead of going to sleep: on an idle machine a
// sleeping thread's wake-up (on a virtual machine an interrupt through the host) costs more
// than the wait it ends. On a busy machine it is the other way round: a spinning thread keeps
// a processor others want, and a spinner put off its processor comes back late, while a woken
// sleeper runs at once. So a thread spins only while the machine has a processor to spare
// (threads other than spinning ones, on average, leave one free), gives its processor to any
// thread waiting for it at each look, and stops spinning for a second after several recent
// spins during which it was kept off its processor for long.
namespace session {

// Looks at `ready` until it is true or `budget` has passed; returns its last answer. Spins
// only where spinning has been paying (see above); otherwise looks once.
bool spinBriefly(const std::function<bool()>& ready, std::chrono::microseconds budget);

} // namespace session
