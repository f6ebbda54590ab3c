#!/bin/sh
# Installs the Debian packages that building and testing zedivi need.
# Does nothing when all of them are present; uses sudo when not root.
set -eu

PACKAGES="build-essential cmake make pkg-config git zip unzip
qt6-base-dev libzip-dev libpugixml-dev libgsf-1-dev libglib2.0-dev libdeflate-dev
googletest libgtest-dev libgmock-dev libbenchmark-dev libmimalloc-dev
libx11-dev dpkg-dev file
libarchive-dev liblzma-dev libzstd-dev p7zip-full graphviz
pybind11-dev python3-dev python3-pytest python3-dask python3-distributed
valgrind libtsan2"

# The browser test of the scan report (python/tests/test_report.py) loads
# the page in Debian's chromium, headless; CI asks for it (.ci/run), and with
# ZEDIVI_WITH_BROWSER=1 that test fails rather than skips without it.
if [ "${ZEDIVI_WITH_BROWSER:-0}" = 1 ]; then
    PACKAGES="$PACKAGES chromium"
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
echo "setup: installing$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
