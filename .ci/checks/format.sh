#!/usr/bin/env bash
# Every C++ source follows the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v clang-format >/dev/null; then
    SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
    $SUDO apt-get update -q && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q clang-format
fi
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "format: every source follows .clang-format"
