#!/usr/bin/env bash
# A window plugin uses the program's own instrument, bus owner and window pieces: every symbol
# it leaves to be found at load time must be exported by the program or come from a library
# the plugin names itself. Otherwise it loads in the tests but not in the program.
set -euo pipefail
program=$1
shift
failures=0
for plugin in "$@"; do
    provided=$( (nm -D --defined-only "$program"
                 ldd "$plugin" | awk '$3 ~ /^\// {print $3}' | xargs -r nm -D --defined-only) |
               awk '{print $3}' | sed 's/@.*//' | sort -u)
    # The plugin's own unversioned needs (versioned ones belong to the C and C++ libraries).
    needed=$(nm -D --undefined-only "$plugin" | awk '$1 == "U" {print $2}' | grep -v '@' | sort -u)
    missing=$(comm -23 <(echo "$needed") <(echo "$provided"))
    if [ -n "$missing" ]; then
        echo "FAIL: $(basename "$plugin") needs what $(basename "$program") does not export:"
        echo "$missing" | c++filt | sed 's/^/  /'
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] && echo "plugins: every symbol they need is exported by the program"
exit "$failures"
