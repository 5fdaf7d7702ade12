#!/usr/bin/env bash
# Lab scale: MariaDB and Debian's TANGO database server (tango-db) started here, three instances
# of the lab server registered in the database (one on the simulated bus, one behind the
# emulated "++" controller, one behind a controller that comes up only later), and one client
# that finds the devices by name through TANGO_HOST and drives them: polling and archive events
# with no configuration, Init while TANGO polls, a device coming up by itself. Everything
# listens on loopback only.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# tango-db's database, made by dbconfig-common through MariaDB's root socket, without a question.
$SUDO debconf-set-selections <<'SEL'
tango-db tango-db/dbconfig-install boolean true
tango-db tango-db/database-type select mysql
tango-db tango-db/mysql/method select Unix socket
tango-db tango-db/mysql/admin-user string root
tango-db tango-db/mysql/admin-pass password
tango-db tango-db/mysql/app-pass password
tango-db tango-db/remote/host select localhost
SEL
need=()
for p in mariadb-server python3-tango libtango-tools; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && $SUDO apt-get install -y -q "${need[@]}"
fi
# MariaDB must answer before tango-db's installation fills its database; no systemd here.
started_mariadb=no
if ! $SUDO mysqladmin ping >/dev/null 2>&1; then
    $SUDO service mariadb start >/dev/null
    started_mariadb=yes
fi
dpkg -s tango-db >/dev/null 2>&1 || $SUDO apt-get install -y -q tango-db

server=build/app/orvandel-tango-server
emulator=build/app/orvandel-controller-emulator
[ -x "$server" ] || { echo "tango: $server was not built (libtango-dev missing?)"; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    set +e
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [ -n "${TANGO_HOST:-}" ] && for instance in ci-simulated ci-controller ci-late; do
        tango_admin --delete-server "orvandel-tango-server/$instance" --with-properties >/dev/null 2>&1
    done
    [ -f "$work/database.pid" ] && $SUDO kill "$(cat "$work/database.pid")" 2>/dev/null
    wait 2>/dev/null
    [ "$started_mariadb" = yes ] && $SUDO service mariadb stop >/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
started() {
    for _ in $(seq 100); do
        grep -q "Ready to accept request" "$1" && return 0
        sleep 0.1
    done
    cat "$1"; return 1
}

# The database server with the credentials tango-db's installation wrote for it (its init
# script runs it as the user tango with that home), on loopback.
database_port=$(free_port)
$SUDO env HOME=/var/lib/tango /usr/lib/tango/DataBaseds 2 \
    -ORBendPoint "giop:tcp:127.0.0.1:$database_port" >"$work/database.log" 2>&1 &
echo $! >"$work/database.pid"
export TANGO_HOST=127.0.0.1:$database_port
tango_admin --ping-database 20 || { cat "$work/database.log"; exit 1; }

controller_port=$(free_port)
"$emulator" --port "$controller_port" >/dev/null 2>&1 &
pids+=($!)

tango_admin --add-server orvandel-tango-server/ci-simulated OrvandelSupply ci/simulated/2,ci/simulated/3
tango_admin --add-property ci/simulated/2 Bus simulated
tango_admin --add-property ci/simulated/2 Address 2
tango_admin --add-property ci/simulated/3 Bus simulated
tango_admin --add-property ci/simulated/3 Address 3
tango_admin --add-property ci/simulated/3 SamplingPeriod 100
# A supply behind a "++" controller that is not there yet when its server starts.
late_port=$(free_port)
tango_admin --add-server orvandel-tango-server/ci-late OrvandelSupply ci/late/2
tango_admin --add-property ci/late/2 Bus "tcp://127.0.0.1:$late_port"
tango_admin --add-property ci/late/2 Address 2
tango_admin --add-property ci/late/2 ReconnectPeriod 1000
tango_admin --add-server orvandel-tango-server/ci-controller OrvandelSupply ci/controller/2
tango_admin --add-property ci/controller/2 Bus "tcp://127.0.0.1:$controller_port"
tango_admin --add-property ci/controller/2 Address 2

for instance in ci-simulated ci-controller ci-late; do
    "$server" "$instance" -ORBendPoint giop:tcp:127.0.0.1: >"$work/$instance.log" 2>&1 &
    pids+=($!)
    started "$work/$instance.log"
done
/usr/bin/python3 .ci/checks/tango_lab_client.py ci/simulated/2 ci/controller/2 ci/simulated/3 \
    ci/late/2 "$emulator" --port "$late_port"
