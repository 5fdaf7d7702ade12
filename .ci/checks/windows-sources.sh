#!/usr/bin/env bash
# The Windows-only sources cannot run here; check that they compile with Debian's mingw-w64
# cross compilers, 64-bit and 32-bit (where the driver calls use the standard convention).
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v x86_64-w64-mingw32-g++ >/dev/null || ! command -v i686-w64-mingw32-g++ >/dev/null; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q mingw-w64
fi

sources=(
    instrument/gpib/SharedLibraryWindows.cpp
    ui/dialogs/platform/WindowsRegistry.cpp
)
entry_points=$(mktemp --suffix=.cpp)
trap 'rm -f "$entry_points"' EXIT
cat > "$entry_points" <<'CPP'
#include "instrument/gpib/DriverEntryPoints.h"
static int ORVANDEL_GPIB_CALL probe(int, int, int, int, int, int) { return 0; }
static_assert(sizeof(gpib::entry::Ibdev) == sizeof(void*));
gpib::entry::Ibdev check = &probe;
CPP

for compiler in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++; do
    for source in "${sources[@]}" "$entry_points"; do
        "$compiler" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I. "$source"
    done
    echo "windows sources: $compiler ok"
done
