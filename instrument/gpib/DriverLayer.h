#pragma once

#include "instrument/gpib/Backend.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

// The only way the instrument class reaches the bus. Every call registers the thread's result
// variables when the backend needs it, makes the call, brings the result into signed 16-bit
// form and copies the thread's status, error and count into the program's last values.
namespace gpib {

// Installs the backend for the whole program; an empty pointer installs one without a board.
void installBackend(std::shared_ptr<Backend> backend);
Backend& installedBackend();

int16_t ibdev(int board, int pad, int sad, int tmo, int eot, int eos);
int16_t ibclr(int16_t ud);
int16_t ibonl(int16_t ud, int v);
int16_t ibwrt(int16_t ud, std::string_view bytes);
int16_t ibrd(int16_t ud, std::span<char> buffer);
// Whether a device listens at `pad`; a backend without the search fails it with ECAP.
int16_t ibln(int16_t ud, int pad, int sad, int16_t& listen);
bool offersListenerSearch();

// The outcome of the most recent driver call.
int16_t lastStatus();
int16_t lastError();
int16_t lastCount();

// Above 32767: 65536 less (the low 16 bits as a signed word); below -1: masked with 0x7FFF;
// anything else unchanged. A status word becomes negative exactly when ERR is set.
int16_t sixteenBit(long value);

} // namespace gpib
