#pragma once

#include <cstddef>

// The C calls of a GPIB driver library as the program uses them. On 32-bit Windows these
// drivers use the standard calling convention; elsewhere there is only one.
#if defined(_WIN32) && !defined(_WIN64)
#define ORVANDEL_GPIB_CALL __stdcall
#else
#define ORVANDEL_GPIB_CALL
#endif

namespace gpib::entry {

using Ibdev = int(ORVANDEL_GPIB_CALL*)(int board, int pad, int sad, int tmo, int eot, int eos);
using Ibclr = int(ORVANDEL_GPIB_CALL*)(int ud);
using Ibonl = int(ORVANDEL_GPIB_CALL*)(int ud, int v);
// The count is a long in most drivers and a size_t in the newer interface; the two differ
// on 64-bit Windows.
using IbwrtLong = int(ORVANDEL_GPIB_CALL*)(int ud, const void* buffer, long count);
using IbrdLong = int(ORVANDEL_GPIB_CALL*)(int ud, void* buffer, long count);
using IbwrtSize = int(ORVANDEL_GPIB_CALL*)(int ud, const void* buffer, std::size_t count);
using IbrdSize = int(ORVANDEL_GPIB_CALL*)(int ud, void* buffer, std::size_t count);

// Optional: whether a device listens at an address, asked of the board.
using Ibln = int(ORVANDEL_GPIB_CALL*)(int ud, int pad, int sad, short* listen);

using ThreadInt = int(ORVANDEL_GPIB_CALL*)();
using ThreadLong = long(ORVANDEL_GPIB_CALL*)();

using RegisterGlobals = int(ORVANDEL_GPIB_CALL*)(int* status, int* error, int* count,
                                                 long* longCount);
using UnregisterGlobals = int(ORVANDEL_GPIB_CALL*)();

} // namespace gpib::entry
