# Cross-building the layers without Qt for Windows with Debian's mingw-w64 (the POSIX thread
# model); CTest runs the results under Wine. Included by the tool-chain file of each target,
# which sets ORVANDEL_MINGW_TARGET first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${ORVANDEL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANDEL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANDEL_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${ORVANDEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs that need no compiler run-time DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# This GCC 12 reports overlapping copies inside std::string's operator+ that cannot happen
# (its bug 105329): shown, but not an error.
set(CMAKE_CXX_FLAGS_INIT "-Wno-error=restrict")
