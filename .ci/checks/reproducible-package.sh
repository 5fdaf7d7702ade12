#!/usr/bin/env bash
# The Debian packages are reproducible: the committed sources built twice, in two folders of
# different names, minutes apart, with a different umask, locale and time zone, give packages
# identical byte for byte. diffoscope shows what differs when they are not.
#
# Only what the packages hold is built (no tests, no benchmarks). The first build takes what
# ccache already compiled (in the main build or elsewhere, in any folder); the second compiles
# everything itself, so that a build folder that leaked into an object would show.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in dpkg-dev git; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

work=$(mktemp -d /tmp/orvandel-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT
commit=$(git rev-parse HEAD)

# build FOLDER UMASK LOCALE ZONE CCACHE_MODE: a clone of the commit built and packaged there.
build() {
    local folder=$1 mask=$2 locale=$3 zone=$4 recache=$5
    git clone -q --shared --no-checkout "$root" "$folder"
    git -C "$folder" -c advice.detachedHead=false checkout -q "$commit"
    (
        cd "$folder"
        umask "$mask"
        export LC_ALL=$locale TZ=$zone CCACHE_BASEDIR=$folder
        [ "$recache" = recompile ] && export CCACHE_RECACHE=1
        launcher=""
        command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher \
            -DORVANDEL_BUILD_TESTS=OFF -DORVANDEL_BUILD_BENCH=OFF >/dev/null
        # As Debian's package builds do: the changelog's date for whatever records a time
        # (the resources compiled into the program would carry their files' times).
        SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l build/packaging/changelog -S Timestamp)
        export SOURCE_DATE_EPOCH
        cmake --build build -j2 >/dev/null
        bash packaging/build-debs.sh build
    )
}

started=$(date +%s)
build "$work/a/orvandel" 022 C.UTF-8 UTC cached
echo "reproducible: first build $(( $(date +%s) - started )) s"
started=$(date +%s)
build "$work/second-build-in-a-longer-folder/src" 077 de_DE.UTF-8 Pacific/Auckland recompile
echo "reproducible: second build $(( $(date +%s) - started )) s"

status=0
for first in "$work"/a/orvandel/build/*.deb; do
    second="$work/second-build-in-a-longer-folder/src/build/$(basename "$first")"
    if cmp -s "$first" "$second"; then
        echo "reproducible: $(basename "$first") $(sha256sum <"$first" | cut -c1-16)"
        continue
    fi
    status=1
    echo "reproducible: $(basename "$first") differs between the two builds"
    if ! command -v diffoscope >/dev/null; then
        $SUDO apt-get update -q &&
            DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q diffoscope-minimal >/dev/null
    fi
    diffoscope --text - "$first" "$second" | head -200 || true
done
[ "$(ls "$work"/a/orvandel/build/*.deb | wc -l)" -eq 2 ] || { echo "reproducible: not two packages"; exit 1; }
exit "$status"
