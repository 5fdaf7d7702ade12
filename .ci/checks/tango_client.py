#!/usr/bin/python3
"""Drives orvandel-tango-server's devices as a TANGO client would (python3-tango).

Usage: tango_client.py simulated DEVICE_2 DEVICE_5 MALFORMED OTHER_BUS
       tango_client.py controller DEVICE OTHER_DEVICE EMULATOR_PID_FILE RESTART_COMMAND...
Every check that fails raises; the last line says what passed.
"""
import os
import signal
import subprocess
import sys
import threading
import time

import tango


def expect(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok:", what)


def refused(call, reason=None):
    """The DevFailed a call raises (its first error), or an AssertionError when it raises none."""
    try:
        call()
    except tango.DevFailed as failure:
        error = failure.args[0]
        if reason is not None and error.reason != reason:
            raise AssertionError(f"expected reason {reason!r}, got {error.reason!r}: {error.desc}")
        return error
    raise AssertionError("the call was not refused")


def wait_for(what, check, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            print("ok:", what)
            return
        time.sleep(0.1)
    raise AssertionError(f"not within {seconds} s: {what}")


def simulated(name2, name5, malformed_name, other_bus_name):
    two = tango.DeviceProxy(name2)
    five = tango.DeviceProxy(name5)
    wait_for("both devices connected", lambda: two.state() != tango.DevState.INIT
             and five.state() != tango.DevState.INIT)

    # Reads, and each supply keeps its own settings.
    expect(two.state() == tango.DevState.ON, "a supply with its output on is ON")
    expect(two.Identity.startswith("SIMULATED"), f"identity read: {two.Identity!r}")
    two.Current = 2.0
    two.Voltage = 12.5
    five.Voltage = 3.0
    expect(two.Voltage == 12.5 and five.Voltage == 3.0, "settings written and read back per supply")
    # OutputVoltage and OutputCurrent are polled: a read gives the last polled value.
    wait_for("the output follows the setting", lambda: abs(two.OutputVoltage - 12.5) < 1e-9)
    wait_for("the output current into the 10 ohm load",
             lambda: abs(two.OutputCurrent - 1.25) < 1e-9)

    # Limits read at connection, with units and formats.
    config = two.get_attribute_config("Voltage")
    expect(config.max_value == "60" and config.unit == "V", "Voltage carries max 60 V")
    expect(two.get_attribute_config("Current").max_value == "10", "Current carries max 10 A")
    refused(lambda: two.write_attribute("Voltage", 70.0), "API_WAttrOutsideLimit")

    # A written limit is the setting's new maximum; a value the instrument refuses raises its
    # message.
    two.VoltageLimit = 20.0
    expect(two.get_attribute_config("Voltage").max_value == "20", "Voltage's max follows the limit")
    refused(lambda: two.write_attribute("Voltage", 25.0), "API_WAttrOutsideLimit")
    refused(lambda: two.write_attribute("Voltage", float("nan")), "API_WAttrOutsideLimit")
    expect(two.Voltage == 12.5, "the refused values were not taken")
    expect(two.read_attribute("VoltageLimit").w_value == 20.0, "the limit's set value")
    error = refused(lambda: two.write_attribute("VoltageLimit", 5.0), "instrument error")
    expect(error.desc == "7: Improper Soft Limit.", "a limit below the setting is refused")
    two.VoltageLimit = 60.0

    # Switches, foldback, delay, mask.
    two.AuxA = True
    two.Foldback = 2  # in constant voltage: no foldback trip
    two.Delay = 2.5
    expect(two.AuxA and not two.AuxB and two.Foldback == 2 and two.Delay == 2.5,
           "switches, foldback and delay written and read back")
    two.Foldback = 0

    # Change events of the output, with no configuration: TANGO polls it from the start.
    seen = []
    event_id = two.subscribe_event("OutputVoltage", tango.EventType.CHANGE_EVENT,
                                   lambda event: seen.append(
                                       None if event.err else event.attr_value.value))
    states = []
    state_id = two.subscribe_event("State", tango.EventType.CHANGE_EVENT,
                                   lambda event: states.append(
                                       None if event.err else event.attr_value.value))
    two.Voltage = 7.0
    wait_for("a change event for the new output voltage", lambda: 7.0 in seen)

    # OFF, then ALARM by an over-voltage trip, then ON again after Reset.
    # State is polled too: a read gives the last polled state.
    two.Off()
    wait_for("Off: OFF", lambda: two.state() == tango.DevState.OFF)
    two.OverVoltage = 5.0
    two.On()
    wait_for("an over-voltage trip: FAULT", lambda: two.state() == tango.DevState.FAULT)
    expect("Tripped: OV" in two.status() and two.Faults == "OV", f"the trip named: {two.status()!r}")
    wait_for("the fault register's OV bit", lambda: two.FaultRegister == 8)
    wait_for("a State change event for FAULT", lambda: tango.DevState.FAULT in states)
    two.FaultMask = 0
    expect(two.state() == tango.DevState.FAULT, "a masked trip is still FAULT")
    two.FaultMask = 7419
    two.OverVoltage = 66.0
    two.Reset()
    wait_for("Reset clears the trip: ON", lambda: two.state() == tango.DevState.ON)
    two.unsubscribe_event(event_id)
    two.unsubscribe_event(state_id)

    # Devices that cannot be used say why.
    bad = tango.DeviceProxy(malformed_name)
    expect(bad.state() == tango.DevState.FAULT, "a malformed Bus: FAULT")
    expect("Bus: " in bad.status() and "use simulated, library" in bad.status(),
           f"the reason: {bad.status()!r}")
    refused(lambda: bad.read_attribute("OutputVoltage"), "not connected")
    other = tango.DeviceProxy(other_bus_name)
    expect(other.state() == tango.DevState.FAULT, "a device on another bus: FAULT")
    expect("differs from the bus of this server's other devices" in other.status(),
           f"the reason: {other.status()!r}")
    print("tango: simulated bus passed")


def bus_busy(first, second, pid):
    """A read queued behind an exchange the controller does not answer is dropped before its
    client gives up, nothing sent."""
    os.kill(pid, signal.SIGSTOP)
    try:
        outcome = {}

        def slow():
            try:
                first.read_attribute("Identity")
                outcome["first"] = "a value"
            except tango.DevFailed as failure:
                # its own time-out (CORBA's call timed out), or dropped behind the sampling
                timed_out = any("Timedout" in error.desc or "timeout" in error.desc.lower()
                                for error in failure.args)
                outcome["first"] = "timed out" if timed_out else failure.args[0].reason

        reader = threading.Thread(target=slow)
        reader.start()
        time.sleep(0.3)
        started = time.monotonic()
        refused(lambda: second.read_attribute("Voltage"), "bus busy")
        waited = time.monotonic() - started
        expect(2.0 <= waited < 3.0, f"\"bus busy\" after {waited:.2f} s, within the client's 3 s")
        reader.join()
        expect(outcome["first"] in ("timed out", "bus busy"),
               f"the read stuck on the bus ends for its client: {outcome['first']}")
    finally:
        os.kill(pid, signal.SIGCONT)


def controller(name, other_name, pid_file, *restart):
    supply = tango.DeviceProxy(name)
    other = tango.DeviceProxy(other_name)
    # Reads from the devices themselves, not from TANGO's polling buffer: the bus is the point.
    for device in (supply, other):
        device.set_source(tango.DevSource.DEV)
    for device in (supply, other):
        wait_for(f"{device.name()} connected through the \"++\" controller",
                 lambda: device.state() == tango.DevState.ON)
    supply.Current = 1.0
    supply.Voltage = 4.0
    expect(abs(supply.OutputVoltage - 4.0) < 1e-9, "read and write through the controller")

    with open(pid_file) as f:
        bus_busy(supply, other, int(f.read().strip()))

    # Subscribers of a polled reading get an error event when the reading is lost.
    errors = []
    error_id = supply.subscribe_event("OutputVoltage", tango.EventType.CHANGE_EVENT,
                                      lambda event: errors.append(event.err))
    with open(pid_file) as f:
        subprocess.run(["kill", f.read().strip()], check=True)
    wait_for("an error event for the lost reading", lambda: True in errors)
    supply.unsubscribe_event(error_id)
    # The failure itself, or (when TANGO's polling met it first) "not connected" with it.
    error = refused(lambda: supply.read_attribute("OutputVoltage"))
    expect(error.reason in ("driver failure", "not connected"), f"refused: {error.reason}")
    expect("ibsta" in error.desc and "iberr" in error.desc, f"the driver's words: {error.desc!r}")
    expect(supply.state() == tango.DevState.UNKNOWN, "a stopped controller: UNKNOWN")
    status = supply.status()
    expect("ibsta" in status and "Next try in" in status, f"Status names the failure: {status!r}")

    restarted = subprocess.Popen(list(restart))
    with open(pid_file, "w") as f:
        f.write(str(restarted.pid))
    # Polled every 200 ms, tried again every second (its ReconnectPeriod): back with no Init.
    wait_for("back by itself: ON", lambda: supply.state() == tango.DevState.ON, 10)
    supply.Init()
    wait_for("Init connects again: ON", lambda: supply.state() == tango.DevState.ON, 10)
    wait_for("reads again after Init (a supply just switched on)",
             lambda: supply.OutputVoltage == 0.0)
    print("tango: \"++\" controller passed")


if __name__ == "__main__":
    {"simulated": simulated, "controller": controller}[sys.argv[1]](*sys.argv[2:])
