#!/usr/bin/env bash
# The panel as a client of the lab server: the server with a property file as its database
# (simulated supplies lab/supply/2 and lab/supply/5), the panel's main window on a TANGO
# session under an X server beside python3-tango on the same devices: reads, a setting read
# back, a refused value, a stopped and restarted server.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in python3-tango xvfb xauth; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

server=build/app/orvandel-tango-server
check=build/tests/tango_panel_check
for built in "$server" "$check"; do
    [ -x "$built" ] || { echo "tango-panel: $built was not built (libtango-dev missing?)"; exit 1; }
done
work=$(mktemp -d)
cleanup() {
    [ -f "$work/server.pid" ] && kill "$(cat "$work/server.pid")" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/panel.db" <<DB
orvandel-tango-server/panel/DEVICE/OrvandelSupply: lab/supply/2, lab/supply/5
lab/supply/2->Bus: simulated
lab/supply/2->Address: 2
lab/supply/5->Bus: simulated
lab/supply/5->Address: 5
DB

# What the check calls to stop and start the server (the same port, the same file).
cat >"$work/control.sh" <<CONTROL
set -eu
case "\$1" in
start)
    log="$work/server.\$(date +%s%N).log"
    "$PWD/$server" panel -file="$work/panel.db" -ORBendPoint "giop:tcp:127.0.0.1:$port" >"\$log" 2>&1 &
    echo \$! >"$work/server.pid"
    for _ in \$(seq 100); do
        grep -q 'Ready to accept request' "\$log" && exit 0
        kill -0 "\$(cat "$work/server.pid")" 2>/dev/null || break
        sleep 0.1
    done
    cat "\$log" >&2; exit 1
    ;;
stop)
    pid=\$(cat "$work/server.pid"); kill "\$pid"
    while kill -0 "\$pid" 2>/dev/null; do sleep 0.1; done
    ;;
esac
CONTROL
bash "$work/control.sh" start

export TANGO_PANEL_SERVER="tango://127.0.0.1:$port"
export TANGO_PANEL_PEER="$PWD/.ci/checks/tango_panel_peer.py"
export TANGO_PANEL_CONTROL="$work/control.sh"
export TANGO_PANEL_SCREENSHOT="${TANGO_PANEL_SCREENSHOT:-}"
# A settings folder of its own: nothing kept from or for another run.
export XDG_CONFIG_HOME="$work/config"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$check" "$@"
echo "tango-panel: the panel drove the lab server's supplies beside python3-tango"
