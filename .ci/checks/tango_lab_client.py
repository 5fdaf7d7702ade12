#!/usr/bin/python3
"""One client of a TANGO control system (TANGO_HOST) that finds the supplies of two lab
servers by name in the database and drives them: one on the simulated bus, one behind an
emulated "++" controller.

Usage: tango_lab_client.py SIMULATED_DEVICE CONTROLLER_DEVICE
"""
import sys
import time

import tango


def expect(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok:", what)


def connected(device):
    deadline = time.monotonic() + 10
    while device.state() == tango.DevState.INIT and time.monotonic() < deadline:
        time.sleep(0.1)
    return device.state()


def main(simulated_name, controller_name):
    database = tango.Database()
    exported = set(database.get_device_exported_for_class("OrvandelSupply"))
    expect({simulated_name, controller_name} <= exported,
           f"both devices exported in the database: {sorted(exported)}")
    simulated = tango.DeviceProxy(simulated_name)
    controller = tango.DeviceProxy(controller_name)
    expect(connected(simulated) == tango.DevState.ON, f"{simulated_name} is ON")
    expect(connected(controller) == tango.DevState.ON, f"{controller_name} is ON")
    for device, volts in ((simulated, 6.0), (controller, 9.0)):
        device.Current = 1.5
        device.Voltage = volts
        expect(abs(device.OutputVoltage - volts) < 1e-9,
               f"{device.name()}: {volts} V set and read back")
    controller.Off()
    expect(controller.state() == tango.DevState.OFF and simulated.state() == tango.DevState.ON,
           "each supply switched on its own")
    info = database.get_device_info(controller_name)
    expect(info.ds_full_name.endswith("/ci-controller"), f"served by {info.ds_full_name}")
    print("tango: lab scale passed")


if __name__ == "__main__":
    main(*sys.argv[1:])
