#!/usr/bin/python3
"""The other client beside the panel: python3-tango on the same device.

tango_panel_peer.py DEVICE read ATTRIBUTE...    prints each value on a line
tango_panel_peer.py DEVICE write ATTRIBUTE VALUE  prints "ok", or the refusal's description
tango_panel_peer.py DEVICE time N                prints the median microseconds of N reads of
                                                 OutputVoltage and OutputCurrent
"""
import statistics
import sys
import time

import tango

device = tango.DeviceProxy(sys.argv[1])
what = sys.argv[2]
if what == "read":
    for name in sys.argv[3:]:
        print(device.read_attribute(name).value)
elif what == "write":
    name, text = sys.argv[3], sys.argv[4]
    config = device.get_attribute_config(name)
    value = float(text) if config.data_type == tango.CmdArgType.DevDouble else int(text)
    try:
        device.write_attribute(name, value)
        print("ok")
    except tango.DevFailed as failed:
        print(failed.args[0].desc)
elif what == "time":
    rounds = []
    for _ in range(int(sys.argv[3])):
        start = time.perf_counter()
        device.read_attribute("OutputVoltage")
        device.read_attribute("OutputCurrent")
        rounds.append((time.perf_counter() - start) * 1e6)
    print(f"{statistics.median(rounds):.0f}")
else:
    sys.exit(f"unknown request {what}")
