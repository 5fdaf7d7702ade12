#!/usr/bin/python3
"""The lab server's own CPU while TANGO polls two devices on the simulated bus every second
(the default SamplingPeriod) and nobody asks anything: the share of one core it takes over a
while, from its /proc figures. With --limit P, exits 1 above P percent.

Usage: tango_cpu_bench.py [--server PATH] [--seconds S] [--limit P]
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(here, "..", "build", "app",
                                                         "orvandel-tango-server"))
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--limit", type=float)
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    database = os.path.join(work, "cpu.db")
    with open(database, "w") as f:
        f.write("orvandel-tango-server/cpu/DEVICE/OrvandelSupply: cpu/supply/2, cpu/supply/5\n")
        for address in (2, 5):
            f.write(f"cpu/supply/{address}->Bus: simulated\n"
                    f"cpu/supply/{address}->Address: {address}\n")
    with open(os.path.join(work, "server.log"), "w") as log:
        server = subprocess.Popen([args.server, "cpu", "-file=" + database, "-ORBendPoint",
                                   f"giop:tcp:127.0.0.1:{free_port()}"],
                                  stdout=log, stderr=subprocess.STDOUT)
        try:
            time.sleep(5)  # started, connected, polling
            before, started = cpu_seconds(server.pid), time.monotonic()
            time.sleep(args.seconds)
            used = cpu_seconds(server.pid) - before
            share = 100 * used / (time.monotonic() - started)
        finally:
            server.terminate()
            server.wait(timeout=10)
    print(f"two devices polled every second: {share:.2f} % of one core "
          f"({used:.2f} s of CPU in {args.seconds:.0f} s)")
    return 1 if args.limit is not None and share > args.limit else 0


if __name__ == "__main__":
    sys.exit(main())
