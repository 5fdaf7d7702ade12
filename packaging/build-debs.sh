#!/usr/bin/env bash
# Makes the Debian packages (orvandel, orvandel-tango-server) from a built build folder
# (default: build). The same commit gives the same bytes wherever, whenever and by whomever it
# is built: the packaged files carry the date of the changelog's newest entry
# (SOURCE_DATE_EPOCH, which CPack uses for every archive member), not the time of the build,
# and the folders CPack makes for them have the modes of umask 022, not the caller's.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$build/packaging/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022
rm -f "$build"/orvandel_*.deb "$build"/orvandel-tango-server_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
