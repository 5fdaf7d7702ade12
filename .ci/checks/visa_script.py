"""A script as users write them, through Debian's pyvisa-py: asks the identity, sets 5 V,
reads the setting back and the error register. Arguments: the VISA resource, and its read
termination as an escaped string ("\\n", "\\r\\n")."""
import sys

import pyvisa

resource_name, read_termination = sys.argv[1], sys.argv[2].encode().decode("unicode_escape")
supply = pyvisa.ResourceManager("@py").open_resource(
    resource_name, read_termination=read_termination, write_termination="\n", timeout=5000)
identity = supply.query("ID?")
assert identity.startswith("ID SIMULATED"), identity
supply.write("VSET 5")
assert supply.query("VSET?") == "VSET 5.000", "VSET? after VSET 5"
assert supply.query("ERR?") == "ERR 0", "ERR? after VSET 5"
supply.close()
print(f"{resource_name}: {identity!r}, VSET 5 read back")
