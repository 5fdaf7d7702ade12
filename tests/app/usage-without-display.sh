#!/usr/bin/env bash
# Usage errors are one line on standard error and status 2, also where no display exists.
set -u
program=$1
failures=0
check() {
    local err status
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" 2>&1 >/dev/null)
    status=$?
    if [ "$status" != 2 ] || [ "$(printf '%s\n' "$err" | wc -l)" != 1 ] || [[ "$err" != orvandel:* ]]; then
        echo "FAIL: orvandel $* -> status $status, standard error: $err"
        failures=$((failures + 1))
    fi
}
check --bogus
check --address 5
check --simulate --address 99
check --simulate --gpib-library x.so
check --simulate --trace /nonexistent-folder/trace.txt
check --adapter tcp://host:0
check --adapter serial:
check --adapter 'tcp://]'
check --adapter 'tcp://[[]'
check --adapter "tcp://bench"$'\n'"gpib:1234"
check --adapter "tcp://bench$(printf '\177')gpib"
check --adapter tcp://host --simulate
check --adapter tango://
check --adapter 'tango://lab-db:10000/lab/supply/2'
check --adapter 'tango://lab-db:10000/lab/supply#dbase=no'
check --remote 0
check --remote 65536
check --remote 5025 --remote 5026
# A port that cannot be listened on is found before any window, like the other mistakes.
coproc holder { /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); print(s.getsockname()[1]); sys.stdout.flush(); time.sleep(30)'; }
read -r taken <&"${holder[0]}"
check --simulate --remote "$taken"
kill "$holder_PID" 2>/dev/null || true
version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$program" --version) || { echo "FAIL: --version"; failures=$((failures + 1)); }
[[ "$version" == "orvandel "* ]] || { echo "FAIL: --version printed '$version'"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "usage errors: status 2 and one line, without a display"
exit "$failures"
