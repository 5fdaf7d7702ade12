#!/usr/bin/env bash
# Builds the Debian package from the release build, checks what it installs and its menu
# entries, installs it with apt as an operator would and starts the installed program.
set -euo pipefail
cd "$(dirname "$0")/../.."

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
need=()
for p in dpkg-dev desktop-file-utils; do dpkg -s "$p" >/dev/null 2>&1 || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi

rm -f build/orvandel_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/orvandel_*.deb)
version=$(grep -oP 'project\(Orvandel VERSION \K[0-9.]+' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "package: version is not $version"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || { echo "package: no Qt Widgets dependency"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/orvandel ./usr/share/applications/orvandel.desktop \
            ./usr/share/applications/orvandel-simulated.desktop \
            ./usr/share/icons/hicolor/scalable/apps/orvandel.svg ./usr/share/pixmaps/orvandel.xpm \
            ./usr/share/doc/orvandel/copyright ./usr/bin/orvandel-controller-emulator; do
    grep -qx "$file" <<<"$contents" || { echo "package: $file is missing"; exit 1; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
grep -qx 'Exec=orvandel' "$unpacked/usr/share/applications/orvandel.desktop"
grep -qx 'Exec=orvandel --simulate' "$unpacked/usr/share/applications/orvandel-simulated.desktop"

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "./$deb" >/dev/null
[ "$(/usr/bin/orvandel --version)" = "orvandel $version" ] || { echo "package: installed program"; exit 1; }
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -q orvandel >/dev/null
echo "package: $deb installs and starts"
