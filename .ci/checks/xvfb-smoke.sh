#!/usr/bin/env bash
# Starts the program on the simulated supply in a real X server, finds its window "Orvandel",
# reads the title bar of every window it opens (each exactly its caption), lets a client
# nobody here wrote (Debian's pyvisa-py) drive the supply through the remote endpoint while
# the panel is connected, and closes it the way a window manager does; the program must end
# by itself, cleanly.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
for p in xvfb xdotool python3-xlib python3-pyvisa-py; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

# A free display of the server's choosing; -noreset keeps it up between the programs started.
displayfile=$(mktemp)
exec 3>"$displayfile"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=":$(cat "$displayfile")"
rm -f "$displayfile"
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
unset QT_QPA_PLATFORM
sleep 1

# The visible window titled exactly $1, waiting up to 10 s; nothing when none appears.
window_titled() {
    local found=""
    for _ in $(seq 1 50); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$found" ] && break
        sleep 0.2
    done
    echo "$found"
}

remote_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
build/app/orvandel --simulate --remote "$remote_port" &
app=$!
window=$(window_titled Orvandel)
if [ -z "$window" ]; then
    echo "smoke: no window named Orvandel appeared"
    exit 1
fi
echo "smoke: found window $window named Orvandel"

# Each title bar reads exactly its window's caption, as the window system sees it.
title_of() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
[ "$(title_of "$window")" = "Orvandel" ] || { echo "smoke: main title is '$(title_of "$window")'"; exit 1; }

# Opens the window of caption $1 from the File menu with the keys $2 (how far right and down
# to the command), checks that its title bar reads exactly that caption, and closes it.
open_and_close() {
    local caption=$1 keys=$2 dialog seen
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" alt+f
    sleep 0.3
    # shellcheck disable=SC2086
    xdotool key --delay 100 $keys
    dialog=$(window_titled "$caption")
    if [ -z "$dialog" ]; then
        echo "smoke: no window titled exactly '$caption' appeared"
        xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do echo "  open: '$(title_of "$w")'"; done
        exit 1
    fi
    seen=$(title_of "$dialog")
    [ "$seen" = "$caption" ] || { echo "smoke: title bar reads '$seen', not '$caption'"; exit 1; }
    echo "smoke: title bar reads '$seen'"
    /usr/bin/python3 .ci/checks/close_window.py "$dialog"
    for _ in $(seq 1 25); do
        xdotool search --onlyvisible --name "^${caption}\$" >/dev/null 2>&1 || break
        sleep 0.2
    done
}

# Before connecting only the Bus menu is usable beside File: Bus > Choose Bus... (its first
# usable item) opens "Bus"; Find Instruments... searches the bus in a window of its own.
open_and_close "Bus" "Right Return"
open_and_close "Find Instruments" "Right Down Return"

xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+c # Connect, at the default address 2
sleep 0.5

# A script shares the instrument through a VISA socket resource, as it would any instrument's.
/usr/bin/python3 .ci/checks/visa_script.py "TCPIP::127.0.0.1::${remote_port}::SOCKET" '\n'
echo "smoke: pyvisa-py drove the supply over the remote endpoint"

# keys: from the File menu, how far right and down to the command
dialogs=(
    "Switch Setting|Right Right Return"
    "Set Delay|Right Right Down Down Return"
    "Power Supply Protection Setting|Right Right Right Return"
    "Set Fault Mask|Right Right Right Right Return"
    "About|Right Right Right Right Right Right Return"
    "Bus Trace|Right Right Right Right Right Return"
    "Output Monitor|Right Right Right Right Right Down Return"
    "Sequence|Right Right Right Right Right Down Down Return"
    "Remote Control|Right Right Right Right Right Down Down Down Return"
)
for entry in "${dialogs[@]}"; do
    open_and_close "${entry%%|*}" "${entry#*|}"
done

/usr/bin/python3 .ci/checks/close_window.py "$window"
for _ in $(seq 1 50); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.2
done
if kill -0 "$app" 2>/dev/null; then
    echo "smoke: the program did not end after its window was closed"
    exit 1
fi
wait "$app" && status=0 || status=$?
app=""
[ "$status" = 0 ] || { echo "smoke: the program ended with status $status"; exit 1; }
echo "smoke: the window opened and the program ended cleanly when it was closed"
