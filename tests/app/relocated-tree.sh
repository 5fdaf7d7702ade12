#!/usr/bin/env bash
# The program copied to another folder, under an X server of its own. Without its plugin
# folder it starts, connects and reads on the simulated supply, and View > Output Monitor says
# what is missing and where it looked; with the folder beside it (lib/orvandel/plugins next to
# bin/), the monitor opens from the plugin.
set -euo pipefail
program=$1
plugin=$2
work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
# -noreset: the server must not restart (and refuse connections) when the first copy ends.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

window_titled() { # the visible window titled exactly $1, waiting up to 10 s
    for _ in $(seq 1 50); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.2
    done
}
keys_to() { # sends keys to the window $1
    local window=$1
    shift
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    xdotool key --window "$window" --delay 100 "$@"
    sleep 0.5
}

# Starts the copy in $1, connects, reads, opens View > Output Monitor.
run_from() {
    local tree=$1 main
    "$tree/bin/orvandel" --simulate --trace "$tree/trace.txt" 2>"$tree/stderr.txt" &
    app=$!
    main=$(window_titled Orvandel)
    [ -n "$main" ] || { echo "FAIL: no main window from $tree:"; cat "$tree/stderr.txt"; exit 1; }
    keys_to "$main" alt+c # Connect
    keys_to "$main" alt+r # Read Output
    keys_to "$main" alt+f Right Right Right Right Right Down Return # View > Output Monitor
    monitor=$(window_titled "Output Monitor")
    [ -n "$monitor" ] || { echo "FAIL: no window titled Output Monitor from $tree"; exit 1; }
    kill -0 "$app" || { echo "FAIL: the program from $tree ended"; exit 1; }
    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
}

bare="$work/without-plugins"
mkdir -p "$bare/bin"
cp "$program" "$bare/bin/orvandel"
run_from "$bare"
grep -q 'ibwrt.*VOUT?' "$bare/trace.txt" && grep -q 'ibrd.*VOUT [0-9]' "$bare/trace.txt" ||
    { echo "FAIL: no read-back in the trace:"; cat "$bare/trace.txt"; exit 1; }
expected="plugin $bare/lib/orvandel/plugins/$(basename "$plugin") is missing (looked for it in the folder $bare/lib/orvandel/plugins)"
grep -qF "$expected" "$bare/stderr.txt" ||
    { echo "FAIL: the monitor did not say what is missing:"; cat "$bare/stderr.txt"; exit 1; }
echo "without plugins: connected, read, and the monitor said: $expected"

whole="$work/with-plugins"
mkdir -p "$whole/bin" "$whole/lib/orvandel/plugins"
cp "$program" "$whole/bin/orvandel"
cp "$plugin" "$whole/lib/orvandel/plugins/"
run_from "$whole"
if grep -q 'cannot be shown' "$whole/stderr.txt"; then
    echo "FAIL: the plugin beside the program did not load:"
    cat "$whole/stderr.txt"
    exit 1
fi
echo "with plugins: the monitor opened from $whole/lib/orvandel/plugins"
