#!/usr/bin/env bash
# Builds the Debian packages from the release build (the panel, and the lab server in a package
# of its own), checks what they install, the panel's menu entries and what software centres
# read (AppStream), installs them with apt as an operator would and starts the installed
# programs.
# The release build is the folder given, build by default.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in dpkg-dev desktop-file-utils appstream lintian man-db; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

bash packaging/build-debs.sh "$build"
deb=$(ls "$build"/orvandel_*.deb)
server_deb=$(ls "$build"/orvandel-tango-server_*.deb)
version=$(grep -oP 'project\(Orvandel VERSION \K[0-9.]+' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package: version is not $version"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || { echo "package: no Qt Widgets dependency"; exit 1; }
# The plugins' libraries are the package's dependencies too.
for library in libqt6network6 libqt6serialport6 libqt6charts6 libqt6svg6; do
    dpkg-deb -f "$deb" Depends | grep -q "$library" || { echo "package: no $library dependency"; exit 1; }
done
# The panel never pulls TANGO in; the server does, and no window system.
! dpkg-deb -f "$deb" Depends | grep -qi tango || { echo "package: the panel depends on TANGO"; exit 1; }
! dpkg-deb -c "$deb" | grep -q tango || { echo "package: the panel holds the lab server"; exit 1; }
[ "$(dpkg-deb -f "$server_deb" Version)" = "$version" ] || { echo "package: server version"; exit 1; }
dpkg-deb -f "$server_deb" Depends | grep -q libtango9 || { echo "package: server lacks libtango9"; exit 1; }
! dpkg-deb -f "$server_deb" Depends | grep -q libqt6widgets6 || { echo "package: server needs Qt Widgets"; exit 1; }
server_contents=$(dpkg-deb -c "$server_deb" | awk '{print $6}')
for file in ./usr/bin/orvandel-tango-server ./usr/share/man/man1/orvandel-tango-server.1.gz \
            ./usr/share/doc/orvandel-tango-server/copyright \
            ./usr/share/doc/orvandel-tango-server/changelog.gz \
            ./usr/lib/orvandel/plugins/tango.so \
            ./usr/share/metainfo/io.github.orvandel.OrvandelTangoServer.metainfo.xml; do
    grep -qx "$file" <<<"$server_contents" || { echo "package: $file is missing"; exit 1; }
done

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/orvandel ./usr/share/applications/io.github.orvandel.Orvandel.desktop \
            ./usr/share/applications/io.github.orvandel.Orvandel.Simulated.desktop \
            ./usr/share/metainfo/io.github.orvandel.Orvandel.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/orvandel.svg ./usr/share/pixmaps/orvandel.xpm \
            ./usr/share/doc/orvandel/copyright ./usr/share/doc/orvandel/changelog.gz \
            ./usr/share/man/man1/orvandel.1.gz \
            ./usr/share/man/man1/orvandel-controller-emulator.1.gz \
            ./usr/bin/orvandel-controller-emulator \
            ./usr/lib/orvandel/plugins/output-monitor.so ./usr/lib/orvandel/plugins/transports.so \
            ./usr/lib/orvandel/plugins/remote-control.so; do
    grep -qx "$file" <<<"$contents" || { echo "package: $file is missing"; exit 1; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$server_deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
grep -qx 'Exec=orvandel' "$unpacked/usr/share/applications/io.github.orvandel.Orvandel.desktop"
grep -qx 'Exec=orvandel --simulate' \
    "$unpacked/usr/share/applications/io.github.orvandel.Orvandel.Simulated.desktop"
# AppStream: valid without the network, launching the panel's menu entry, naming the installed
# programs, and released as the version and on the date of the changelog's newest entry.
appstreamcli validate --strict --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
metainfo="$unpacked/usr/share/metainfo"
launched=$(grep -oP '<launchable type="desktop-id">\K[^<]+' "$metainfo/io.github.orvandel.Orvandel.metainfo.xml")
[ -f "$unpacked/usr/share/applications/$launched" ] || { echo "package: AppStream launches $launched"; exit 1; }
grep -q '<component type="console-application">' "$metainfo/io.github.orvandel.OrvandelTangoServer.metainfo.xml" ||
    { echo "package: the lab server is no console application"; exit 1; }
released=$(date -u -d "$(dpkg-parsechangelog -l "$build"/packaging/changelog -S Date)" +%F)
for file in "$metainfo"/*.metainfo.xml; do
    grep -q "<release version=\"$version\" date=\"$released\"/>" "$file" ||
        { echo "package: $(basename "$file") lacks the release $version of $released"; exit 1; }
    for binary in $(grep -oP '<binary>\K[^<]+' "$file"); do
        [ -x "$unpacked/usr/bin/$binary" ] || { echo "package: $(basename "$file") provides $binary"; exit 1; }
    done
done

# Debian's own checker: no error and no warning (informational and pedantic notes may stay).
findings=$(lintian --fail-on none "$deb" "$server_deb" 2>/dev/null | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "package: lintian reports"; echo "$findings"; exit 1; }

# Each manual page renders and names every option its program's --help lists.
for program in orvandel orvandel-controller-emulator orvandel-tango-server; do
    page="$unpacked/usr/share/man/man1/$program.1.gz"
    rendered=$(MANWIDTH=200 man --warnings=all -l "$page" 2>&1 >/dev/null || true)
    [ -z "$rendered" ] || { echo "package: $program.1 renders with warnings: $rendered"; exit 1; }
    text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
    for option in $("$unpacked/usr/bin/$program" --help | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
        grep -q -- "$option" <<<"$text" || { echo "package: $program.1 lacks $option"; exit 1; }
    done
done

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "$(realpath "$deb")" >/dev/null
[ "$(/usr/bin/orvandel --version)" = "orvandel $version" ] || { echo "package: installed program"; exit 1; }
# Stripping keeps the program's exports: everything the installed plugins need is there.
bash tests/app/plugin-symbols.sh /usr/bin/orvandel /usr/lib/orvandel/plugins/*.so >/dev/null ||
    { echo "package: the installed plugins need what the installed program does not export"; exit 1; }
man -w orvandel >/dev/null || { echo "package: man orvandel finds no page"; exit 1; }
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "$(realpath "$server_deb")" >/dev/null
[ "$(/usr/bin/orvandel-tango-server --version)" = "orvandel-tango-server $version" ] ||
    { echo "package: installed lab server"; exit 1; }
man -w orvandel-tango-server >/dev/null || { echo "package: man orvandel-tango-server finds no page"; exit 1; }
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -q orvandel orvandel-tango-server >/dev/null
echo "package: $deb and $server_deb install and start"
