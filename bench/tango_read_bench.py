#!/usr/bin/python3
"""Side by side in one run: read_attribute("OutputVoltage") on an OrvandelSupply device on the
simulated bus, and read_attribute("double_scalar") on Debian's TangoTest device, each served
by its own server on loopback. Prints the median of each and their ratio; with --limit R,
exits 1 when the ratio is above R.

Usage: tango_read_bench.py [--server PATH] [--tangotest PATH] [--reads N] [--limit R]
"""
import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import tango


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(command, log):
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
    return process


def proxy(name):
    deadline = time.monotonic() + 10
    while True:
        try:
            device = tango.DeviceProxy(name)
            device.ping()
            return device
        except tango.DevFailed:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def timed_reads(device, attribute, count):
    times = []
    for _ in range(count):
        start_ns = time.perf_counter_ns()
        device.read_attribute(attribute)
        times.append(time.perf_counter_ns() - start_ns)
    return times


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", default=os.path.join(here, "..", "build", "app",
                                                         "orvandel-tango-server"))
    parser.add_argument("--tangotest", default="/usr/lib/tango/TangoTest")
    parser.add_argument("--reads", type=int, default=2000)
    parser.add_argument("--limit", type=float)
    parser.add_argument("--verbose", action="store_true", help="the median of each round")
    args = parser.parse_args()

    work = tempfile.mkdtemp()
    database = os.path.join(work, "bench.db")
    with open(database, "w") as f:
        f.write("orvandel-tango-server/bench/DEVICE/OrvandelSupply: bench/supply/2\n"
                "bench/supply/2->Bus: simulated\nbench/supply/2->Address: 2\n")
    # OutputVoltage is polled by TANGO every second (the default SamplingPeriod): a client's
    # read comes from the polling buffer, as it does in a lab.
    supply_port, test_port = free_port(), free_port()
    log = open(os.path.join(work, "servers.log"), "w")
    servers = [
        start([args.server, "bench", "-file=" + database, "-ORBendPoint",
               f"giop:tcp:127.0.0.1:{supply_port}"], log),
        start([args.tangotest, "bench", "-nodb", "-dlist", "sys/tg_test/1", "-ORBendPoint",
               f"giop:tcp:127.0.0.1:{test_port}"], log),
    ]
    try:
        supply = proxy(f"tango://127.0.0.1:{supply_port}/bench/supply/2#dbase=no")
        test = proxy(f"tango://127.0.0.1:{test_port}/sys/tg_test/1#dbase=no")
        while supply.state() == tango.DevState.INIT:
            time.sleep(0.1)
        time.sleep(1.5)  # the first polls done
        timed_reads(supply, "OutputVoltage", 200)  # warm-up
        timed_reads(test, "double_scalar", 200)
        ours, theirs = [], []
        for _ in range(10):  # interleaved rounds, so both see the same machine load
            ours += timed_reads(supply, "OutputVoltage", args.reads // 10)
            theirs += timed_reads(test, "double_scalar", args.reads // 10)
            if args.verbose:
                print(f"round: {statistics.median(ours[-(args.reads // 10):]) / 1000:.1f} us "
                      f"against {statistics.median(theirs[-(args.reads // 10):]) / 1000:.1f} us")
        ours_us = statistics.median(ours) / 1000
        theirs_us = statistics.median(theirs) / 1000
        ratio = ours_us / theirs_us
        print(f"OutputVoltage (OrvandelSupply, simulated bus): median {ours_us:.1f} us")
        print(f"double_scalar (TangoTest):                     median {theirs_us:.1f} us")
        print(f"ratio: {ratio:.2f}x")
        if args.limit is not None and ratio > args.limit:
            print(f"above the limit of {args.limit}x")
            return 1
        return 0
    finally:
        for server in servers:
            server.terminate()
        for server in servers:
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        log.close()


if __name__ == "__main__":
    sys.exit(main())
