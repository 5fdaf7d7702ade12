#!/usr/bin/python3
"""One client of a TANGO control system (TANGO_HOST) that finds the supplies of two lab
servers by name in the database and drives them: one on the simulated bus, one behind an
emulated "++" controller.

Usage: tango_lab_client.py SIMULATED_DEVICE CONTROLLER_DEVICE FAST_DEVICE LATE_DEVICE \
           LATE_CONTROLLER_COMMAND...
"""
import subprocess
import sys
import time

import tango


def expect(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok:", what)


def wait_for(what, check, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            print("ok:", what)
            return
        time.sleep(0.1)
    raise AssertionError(f"not within {seconds} s: {what}")


def connected(device):
    deadline = time.monotonic() + 10
    while device.state() == tango.DevState.INIT and time.monotonic() < deadline:
        time.sleep(0.1)
    return device.state()


def main(simulated_name, controller_name, fast_name, late_name, late_controller):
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
        # OutputVoltage is polled (every second by default): a read gives the last polled value.
        wait_for(f"{device.name()}: {volts} V set and read back",
                 lambda: abs(device.OutputVoltage - volts) < 1e-9)
    controller.Off()
    wait_for("each supply switched on its own",
             lambda: controller.state() == tango.DevState.OFF
             and simulated.state() == tango.DevState.ON)
    info = database.get_device_info(controller_name)
    expect(info.ds_full_name.endswith("/ci-controller"), f"served by {info.ds_full_name}")

    polled = ("State", "OutputVoltage", "OutputCurrent", "FaultRegister")
    expect(all(simulated.is_attribute_polled(name)
               and simulated.get_attribute_poll_period(name) == 1000 for name in polled),
           "TANGO polls State, OutputVoltage, OutputCurrent, FaultRegister every 1000 ms")
    archived = []
    event_id = simulated.subscribe_event("OutputVoltage", tango.EventType.ARCHIVE_EVENT,
                                         lambda event: archived.append(event))
    simulated.Voltage = 4.0
    wait_for("archive events with no configuration",
             lambda: any(not e.err and abs(e.attr_value.value - 4.0) < 1e-9 for e in archived))
    simulated.unsubscribe_event(event_id)
    config = simulated.get_attribute_config_ex(["OutputVoltage"])[0]
    expect(config.events.arch_event.archive_abs_change == "0.001",
           f"archive_abs_change at the supply's step: {config.events.arch_event.archive_abs_change}")

    voltage = simulated.get_attribute_config("OutputVoltage")
    expect(voltage.alarms.max_alarm == "60" and voltage.label == "Output voltage"
           and voltage.unit == "V", "OutputVoltage: label, unit, alarm level at the 60 V limit")
    expect(simulated.get_attribute_config("StatusRegister").disp_level == tango.DispLevel.EXPERT,
           "registers at expert level")

    slowest = 0.0
    fast = tango.DeviceProxy(fast_name)
    connected(fast)
    for _ in range(50):
        started = time.monotonic()
        fast.Init()
        slowest = max(slowest, time.monotonic() - started)
    expect(slowest < 1.0, f"50 Inits while TANGO polls every 100 ms, slowest {slowest:.3f} s")
    expect(connected(fast) in (tango.DevState.ON, tango.DevState.OFF), "connected after them")

    late = tango.DeviceProxy(late_name)
    expect(connected(late) == tango.DevState.UNKNOWN, "no controller yet: UNKNOWN")
    expect("Next try in" in late.status(), f"Status says when: {late.status()!r}")
    controller_process = subprocess.Popen(list(late_controller), stdout=subprocess.DEVNULL)
    try:
        wait_for("the late controller's supply comes up by itself: ON",
                 lambda: late.state() == tango.DevState.ON, 10)
    finally:
        controller_process.terminate()
        controller_process.wait()
    print("tango: lab scale passed")


if __name__ == "__main__":
    main(*sys.argv[1:5], sys.argv[5:])
