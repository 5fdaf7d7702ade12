#!/usr/bin/env bash
# The panel's Read Output on a TANGO session (the click, the two attribute reads on the bus
# thread, the fields) beside python3-tango reading the same two attributes of the same device,
# in one run, against the lab server on loopback. Needs a build with libtango-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
TANGO_PANEL_BENCH_ROUNDS=${ROUNDS:-300} bash .ci/checks/tango-panel.sh \
    --gtest_filter='*ReadOutputAgainstPython*'
