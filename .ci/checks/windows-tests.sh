#!/usr/bin/env bash
# The layers without Qt (driver layer, driver-library backend, Kelvane, globals, simulator),
# their tests, GoogleTest and stand-in driver DLLs, cross-built for 64-bit Windows with
# Debian's mingw-w64 and run under Wine. The 32-bit build (where the drivers' standard calling
# convention matters) is built and its DLL exports checked; it cannot run here, because this
# machine's kernel does not execute 32-bit programs, which 32-bit Wine needs.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
need=()
for p in mingw-w64 googletest wine wine64 ninja-build cmake; do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q "${need[@]}"
fi

configure_and_build() { # target
    cmake -S . -B "build-win-$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_CORE_ONLY=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$1.cmake" >/dev/null
    cmake --build "build-win-$1" -j2 >/dev/null
}

started=$(date +%s)
export WINEDEBUG=-all WINEARCH=win64 WINEPREFIX="$PWD/build-win-x86_64/wineprefix"
configure_and_build x86_64
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
(cd build-win-x86_64 && ctest --output-on-failure)
echo "windows tests (64-bit, under Wine): passed in $(( $(date +%s) - started )) s"

started=$(date +%s)
configure_and_build i686
# The standard calling convention decorates exports (ibdev@24) unless told not to; the real
# drivers export the plain names the program resolves.
for dll in build-win-i686/tests/fakedrivers/*/*.dll; do
    [ "$(basename "$dll")" = gpibhelper.dll ] && continue # a driver's own import, no driver
    exports=$(i686-w64-mingw32-objdump -p "$dll")
    if grep -q '\bibdev@' <<<"$exports" || ! grep -q '\bibdev$' <<<"$exports"; then
        echo "windows tests (32-bit): $dll does not export a plain ibdev"
        exit 1
    fi
done
echo "windows tests (32-bit): built, exports plain, in $(( $(date +%s) - started )) s (not run)"
