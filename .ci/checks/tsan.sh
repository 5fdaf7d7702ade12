#!/usr/bin/env bash
# ThreadSanitizer over the tests that exercise the bus thread: the bus owner (requests from
# several threads, boxes crossing threads, ending), the instrument layer, the backends ("++"
# and VXI-11), sequences, every window test, and the lab server's devices served by TANGO
# inside their test program. Only those test programs are built (into build-tsan), so the
# check costs one extra build of the layers they use. It must be clean: any report fails it.
set -euo pipefail
cd "$(dirname "$0")/../.."

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Tests are listed when they run, not at build time: the build needs no TSan run.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANDEL_SANITIZE_THREAD=ON \
    -DORVANDEL_BUILD_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST "${launcher[@]}"
programs=(session_tests sequence_tests instrument_tests plusplus_tests vxi11_tests ui_tests)
# The device tests exist where TANGO's development files are (make deps installs them).
if ninja -C build-tsan -t targets all 2>/dev/null | grep -q '^tango_device_tests:'; then
    programs+=(tango_device_tests)
fi
cmake --build build-tsan -j2 --target "${programs[@]}"

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 suppressions=$PWD/.ci/checks/tsan.supp"
export QT_QPA_PLATFORM=offscreen
# gcc's TSan cannot map its shadow memory under a kernel's high mmap randomisation
# (vm.mmap_rnd_bits above 28): run without address randomisation where that is allowed.
norandom=()
if setarch "$(uname -m)" -R true >/dev/null 2>&1; then
    norandom=(setarch "$(uname -m)" -R)
fi
cd build-tsan/tests
status=0
# One test a program, as CTest runs them, for the window tests and the device tests (each
# serves its own devices); two at a time.
one_by_one() {
    "./$1" --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}' |
        xargs -P 2 -I{} "${norandom[@]}" "./$1" --gtest_brief=1 --gtest_filter={}
}
for program in "${programs[@]}"; do
    echo "-- $program"
    case "$program" in
    ui_tests | tango_device_tests) one_by_one "$program" || status=1 ;;
    *) "${norandom[@]}" "./$program" --gtest_brief=1 || status=1 ;;
    esac
done
exit $status
