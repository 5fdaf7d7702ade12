#!/usr/bin/env bash
# The Debian packages are reproducible: the packages of the release build (the folder given,
# build by default, as `make build` left it) and those of the same commit built again in
# another folder, later, with another umask (077), locale (German) and time zone are
# identical byte for byte. diffoscope shows what differs when they are not.
#
# The second build makes only what the packages hold (no tests, no benchmarks), and compiles
# every object itself (ccache is told to compile again), so that a folder that leaked into an
# object would show.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
first=$(cd "${1:-build}" && pwd)

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in dpkg-dev git locales; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "reproducible: note: uncommitted changes are in the first build, not in the second"

work=$(mktemp -d /tmp/orvandel-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
second="$work/a-second-folder-of-another-length/orvandel"

started=$(date +%s)
bash packaging/build-debs.sh "$first"
git clone -q --shared --no-checkout "$root" "$second"
git -C "$second" -c advice.detachedHead=false checkout -q "$(git rev-parse HEAD)"
(
    cd "$second"
    umask 077
    # ccache hashes and passes paths relative to the source folder, as `make build` has it.
    export LC_ALL=de_DE.UTF-8 TZ=Pacific/Auckland CCACHE_RECACHE=1 CCACHE_BASEDIR=$second
    launcher=""
    command -v ccache >/dev/null && launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $launcher \
        -DORVANDEL_BUILD_TESTS=OFF -DORVANDEL_BUILD_BENCH=OFF >/dev/null
    # As Debian's package builds do (and `make build`): the changelog's date for whatever
    # records a time, such as the resources compiled into the program.
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l build/packaging/changelog -S Timestamp)
    export SOURCE_DATE_EPOCH
    cmake --build build -j2 >/dev/null
    bash packaging/build-debs.sh build
)
echo "reproducible: second build and packages in $(( $(date +%s) - started )) s"

status=0
count=0
for package in "$first"/orvandel*.deb; do
    again="$second/build/$(basename "$package")"
    count=$((count + 1))
    if cmp -s "$package" "$again"; then
        echo "reproducible: $(basename "$package") identical ($(sha256sum <"$package" | cut -c1-16))"
        continue
    fi
    status=1
    echo "reproducible: $(basename "$package") differs between the two builds"
    if ! command -v diffoscope >/dev/null; then
        $SUDO apt-get update -q &&
            DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q diffoscope-minimal >/dev/null
    fi
    diffoscope --text - "$package" "$again" | head -300 || true
done
[ "$count" -eq 2 ] || { echo "reproducible: $count packages, not 2"; exit 1; }
exit "$status"
