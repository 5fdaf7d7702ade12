#!/usr/bin/env bash
# Start-up of `orvandel --simulate` against a bare Qt Widgets window built here, side by side
# under one Xvfb: for each program the time from its start to its first window being mapped
# (shown by the X server; seen through the root window's map events, not by polling) and its
# peak resident memory (VmHWM) one second later. The programs take turns, the order swapped
# every round, so that a slow spell of the machine falls on both alike.
#
#   bench/startup-against-bare-window.sh [PROGRAM [ROUNDS]]
#
# PROGRAM defaults to build/app/orvandel, ROUNDS to 15 (at least 10). Prints every run, the
# medians and the ratios to the bare window; exits 1 when a ratio is beyond its goal (1.05 for
# the start-up time, 1.10 for the peak memory). The empty window (a QWidget with no text) is
# measured too, for reference.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/app/orvandel}")
rounds=${2:-15}
[ "$rounds" -ge 10 ] || { echo "at least 10 rounds"; exit 2; }
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 2; }

work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Built with the program's compiler and optimisation, against the same Qt.
qt=$(pkg-config --cflags --libs Qt6Widgets)
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -g -fPIC -o "$work/bare" bench/startup/BareWindow.cpp $qt
# shellcheck disable=SC2086
g++ -std=c++20 -O2 -g -fPIC -DEMPTY -o "$work/empty" bench/startup/BareWindow.cpp $qt
g++ -std=c++20 -O2 -o "$work/first-shown" bench/startup/FirstShown.cpp -lX11

# An X server of our own on a free display; the same settings-free home for every program.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

measure() { # name, command...: appends "name ms KiB"
    local name=$1 result=""
    shift
    # Now and then the X server turns a new client away: that run is made again.
    for _ in 1 2 3; do
        result=$("$work/first-shown" 1000 "$@" 2>/dev/null) && break
    done
    [ -n "$result" ] || { echo "$name: no measurement in three tries"; exit 2; }
    echo "$name $result" | tee -a "$work/runs"
}
# One unmeasured start each, so that every program starts from a warm file cache.
"$work/first-shown" 0 "$work/bare" >/dev/null 2>&1
"$work/first-shown" 0 "$program" --simulate >/dev/null 2>&1
echo "program ms_to_first_window peak_KiB"
for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
        measure bare "$work/bare"
        measure orvandel "$program" --simulate
    else
        measure orvandel "$program" --simulate
        measure bare "$work/bare"
    fi
    measure empty "$work/empty"
done

awk -v rounds="$rounds" '
function median(list, n,    i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j-1] > list[j]; j--) {
        t = list[j]; list[j] = list[j-1]; list[j-1] = t }
    return n % 2 ? list[(n+1)/2] : (list[n/2] + list[n/2+1]) / 2
}
{ n[$1]++; ms[$1, n[$1]] = $2; kib[$1, n[$1]] = $3 }
END {
    split("bare orvandel empty", names, " ")
    for (k = 1; k <= 3; k++) {
        p = names[k]
        for (i = 1; i <= n[p]; i++) { a[i] = ms[p, i]; b[i] = kib[p, i] }
        mms[p] = median(a, n[p]); mkib[p] = median(b, n[p])
        printf "%-9s median %7.1f ms to the first window, %6.1f MiB peak (%d runs)\n", p, mms[p], mkib[p] / 1024, n[p]
    }
    # Per round too: the ratio of the programs measured next to each other.
    for (i = 1; i <= rounds; i++) { t[i] = ms["orvandel", i] / ms["bare", i] }
    printf "orvandel / bare: start-up %.2fx (median of the per-round ratios %.2fx; goal 1.05x), peak memory %.2fx (goal 1.10x)\n",
        mms["orvandel"] / mms["bare"], median(t, rounds), mkib["orvandel"] / mkib["bare"]
    printf "orvandel / empty window: start-up %.2fx, peak memory %.2fx\n",
        mms["orvandel"] / mms["empty"], mkib["orvandel"] / mkib["empty"]
    exit (mms["orvandel"] > 1.05 * mms["bare"] || mkib["orvandel"] > 1.10 * mkib["bare"]) ? 1 : 0
}' "$work/runs"
