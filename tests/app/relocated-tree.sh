#!/usr/bin/env bash
# The program copied to another folder, under an X server of its own. Without its plugin
# folder it starts, connects and reads on the simulated supply, and View > Output Monitor says
# what is missing and where it looked; so do a "++" controller chosen with --adapter and the
# remote endpoint asked for with --remote. With the folder beside it (lib/orvandel/plugins next
# to bin/), the monitor opens from its plugin and a script reads through the remote endpoint.
#
#   relocated-tree.sh PROGRAM MONITOR_PLUGIN [OTHER_PLUGIN...]
set -euo pipefail
program=$1
plugin=$2
shift
all_plugins=("$@")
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

window_titled() { # the visible window titled exactly $1, waiting up to 10 s (or $2 tries)
    for _ in $(seq 1 "${2:-50}"); do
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

# Starts the copy in $1 (with the options after it), connects, reads, opens View > Output
# Monitor, and runs what $script names (if anything) while the program still runs.
script=""
run_from() {
    local tree=$1 main
    shift
    "$tree/bin/orvandel" --simulate --trace "$tree/trace.txt" "$@" 2>"$tree/stderr.txt" &
    app=$!
    main=$(window_titled Orvandel)
    [ -n "$main" ] || { echo "FAIL: no main window from $tree:"; cat "$tree/stderr.txt"; exit 1; }
    keys_to "$main" alt+c # Connect
    keys_to "$main" alt+r # Read Output
    # View > Output Monitor; keys sent to a window with no window manager are now and then
    # lost, so the menu is tried again (opening it twice only raises the window).
    monitor=""
    for _ in 1 2 3; do
        keys_to "$main" alt+f Right Right Right Right Right Down Return
        monitor=$(window_titled "Output Monitor" 15)
        [ -n "$monitor" ] && break
        xdotool key --window "$main" Escape Escape 2>/dev/null || true
    done
    [ -n "$monitor" ] || {
        echo "FAIL: no window titled Output Monitor from $tree:"
        cat "$tree/stderr.txt"
        kill -0 "$app" 2>/dev/null || echo "(the program had ended)"
        xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do xdotool getwindowname "$w"; done
        exit 1
    }
    kill -0 "$app" || { echo "FAIL: the program from $tree ended"; exit 1; }
    [ -z "$script" ] || "$script"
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

# A "++" controller: the program starts and says which plugin is missing.
"$bare/bin/orvandel" --adapter tcp://127.0.0.1:9 2>"$bare/stderr.txt" &
app=$!
main=$(window_titled Orvandel)
[ -n "$main" ] || { echo "FAIL: no main window with --adapter:"; cat "$bare/stderr.txt"; exit 1; }
kill "$app"
wait "$app" 2>/dev/null || true
app=""
expected="plugin of the \"++\" controllers and VXI-11 gateways $bare/lib/orvandel/plugins/transports"
grep -qF "$expected" "$bare/stderr.txt" ||
    { echo "FAIL: --adapter did not say what is missing:"; cat "$bare/stderr.txt"; exit 1; }
echo "without plugins: --adapter started and said: $(head -n 1 "$bare/stderr.txt")"

# The remote endpoint: a usage error that names the missing plugin, before any window.
status=0
"$bare/bin/orvandel" --simulate --remote 5025 2>"$bare/stderr.txt" || status=$?
expected="orvandel: --remote: The remote endpoint for scripts cannot be used: its plugin $bare/lib/orvandel/plugins/remote-control"
[ "$status" = 2 ] && grep -qF "$expected" "$bare/stderr.txt" ||
    { echo "FAIL: --remote without its plugin: status $status,"; cat "$bare/stderr.txt"; exit 1; }
echo "without plugins: --remote ended with status 2: $(head -n 1 "$bare/stderr.txt")"

whole="$work/with-plugins"
mkdir -p "$whole/bin" "$whole/lib/orvandel/plugins"
cp "$program" "$whole/bin/orvandel"
cp "${all_plugins[@]}" "$whole/lib/orvandel/plugins/"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
read_through_remote() { # a script asks the connected panel for the voltage read back
    local reply=""
    exec 5<>"/dev/tcp/127.0.0.1/$port"
    printf 'VOUT?\n' >&5
    read -r -t 10 reply <&5 || true
    exec 5<&-
    [[ "$reply" == "VOUT "* ]] || { echo "FAIL: the remote endpoint answered '$reply'"; exit 1; }
    echo "with plugins: a script read '$reply' through the remote endpoint"
}
script=read_through_remote
run_from "$whole" --remote "$port"
if grep -q 'cannot be shown' "$whole/stderr.txt"; then
    echo "FAIL: the plugin beside the program did not load:"
    cat "$whole/stderr.txt"
    exit 1
fi
echo "with plugins: the monitor opened from $whole/lib/orvandel/plugins"
