#!/usr/bin/env bash
# The emulated VXI-11 gateway speaks real VXI-11: clients nobody here wrote, from Debian's
# packages, talk to it. Both ask the portmapper on port 111 only, so the gateway's portmapper
# listens there (CI runs as root); a port 111 already taken fails this check, it is not skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
for p in lxi-tools python3-pyvisa-py; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

log=$(mktemp)
build/app/orvandel-controller-emulator --port "$((20000 + RANDOM % 20000))" --vxi11-port 111 2>"$log" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 1 50); do
    grep -q 'vxi11://' "$log" && break
    kill -0 "$emulator" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q 'vxi11://' "$log"; then
    echo "vxi11: the emulated gateway could not listen on port 111 (is rpcbind running?):"
    cat "$log"
    exit 1
fi

identity=$(timeout 20 lxi scpi -a 127.0.0.1 "ID?")
[[ "$identity" == "ID SIMULATED"* ]] || { echo "vxi11: lxi scpi read '$identity'"; exit 1; }
echo "vxi11: lxi scpi -a 127.0.0.1 \"ID?\" (device inst0): $identity"

timeout 30 /usr/bin/python3 .ci/checks/visa_script.py "TCPIP::127.0.0.1::gpib0,2::INSTR" '\r\n'
echo "vxi11: pyvisa-py TCPIP::127.0.0.1::gpib0,2::INSTR drove the supply"
