#!/usr/bin/env bash
# Starts the program on the simulated supply in a real X server, finds its window "Orvandel"
# and closes it the way a window manager does; the program must end by itself, cleanly.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
for p in xvfb xdotool python3-xlib; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
unset QT_QPA_PLATFORM
sleep 1

build/app/orvandel --simulate &
app=$!
window=""
for _ in $(seq 1 50); do
    window=$(xdotool search --onlyvisible --name '^Orvandel$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
if [ -z "$window" ]; then
    echo "smoke: no window named Orvandel appeared"
    exit 1
fi
echo "smoke: found window $window named Orvandel"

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
