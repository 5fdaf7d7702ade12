#!/usr/bin/env bash
# The lab server on its own, with a property file as its database: two simulated supplies
# (addresses 2 and 5) and two devices that cannot be used, driven by python3-tango; then one
# supply behind the emulated "++" controller: a read queued behind an exchange it does not
# answer (the controller frozen) is dropped as "bus busy" before the client's time-out; then the
# controller is stopped mid-run and started again.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in python3-tango; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

server=build/app/orvandel-tango-server
emulator=build/app/orvandel-controller-emulator
[ -x "$server" ] || { echo "tango: $server was not built (libtango-dev missing?)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}" $(cat "$work/emulator.pid" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Waits until the server says it serves (or ends).
started() {
    for _ in $(seq 100); do
        grep -q "Ready to accept request" "$1" && return 0
        kill -0 "$2" 2>/dev/null || { cat "$1"; return 1; }
        sleep 0.1
    done
    cat "$1"; return 1
}

port=$(free_port)
cat >"$work/ci.db" <<DB
orvandel-tango-server/ci/DEVICE/OrvandelSupply: lab/supply/2, lab/supply/5, lab/supply/7, lab/supply/9
lab/supply/2->Bus: simulated
lab/supply/2->Address: 2
lab/supply/5->Bus: simulated
lab/supply/5->Address: 5
lab/supply/7->Bus: tcp://
lab/supply/7->Address: 7
lab/supply/9->Bus: tcp://127.0.0.1:1
lab/supply/9->Address: 9
DB
"$server" ci -file="$work/ci.db" -ORBendPoint "giop:tcp:127.0.0.1:$port" >"$work/ci.log" 2>&1 &
pids+=($!)
started "$work/ci.log" $!
at="tango://127.0.0.1:$port"
/usr/bin/python3 .ci/checks/tango_client.py simulated "$at/lab/supply/2#dbase=no" \
    "$at/lab/supply/5#dbase=no" "$at/lab/supply/7#dbase=no" "$at/lab/supply/9#dbase=no"

controller_port=$(free_port)
"$emulator" --port "$controller_port" >/dev/null 2>&1 &
echo $! >"$work/emulator.pid"
port=$(free_port)
cat >"$work/pp.db" <<DB
orvandel-tango-server/pp/DEVICE/OrvandelSupply: lab/pp/2, lab/pp/2b
lab/pp/2->Bus: tcp://127.0.0.1:$controller_port
lab/pp/2->Address: 2
lab/pp/2->SamplingPeriod: 200
lab/pp/2->ReconnectPeriod: 1000
lab/pp/2b->Bus: tcp://127.0.0.1:$controller_port
lab/pp/2b->Address: 2
DB
"$server" pp -file="$work/pp.db" -ORBendPoint "giop:tcp:127.0.0.1:$port" >"$work/pp.log" 2>&1 &
pids+=($!)
started "$work/pp.log" $!
/usr/bin/python3 .ci/checks/tango_client.py controller "tango://127.0.0.1:$port/lab/pp/2#dbase=no" \
    "tango://127.0.0.1:$port/lab/pp/2b#dbase=no" "$work/emulator.pid" "$emulator" --port "$controller_port"
echo "tango: the lab server passed its checks"
