#!/bin/sh
# Draws docs/scan-report.png, the picture of the scan report in README.md:
# the page of a scan of the shared corpus as headless chromium shows it.
#   sh scripts/scan-report-picture.sh [path/to/zedivi]
# Run from the top of the tree, with ../shared/corpus beside it.
set -eu
tool=${1:-build/tools/zedivi}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" scan --quiet --report "$work/corpus.html" ../shared/corpus >/dev/null || [ $? -eq 1 ]
sandbox=
[ "$(id -u)" -ne 0 ] || sandbox=--no-sandbox
chromium --headless --disable-gpu --no-first-run --hide-scrollbars $sandbox --user-data-dir="$work/profile" \
  --window-size=1280,1400 --screenshot="$PWD/docs/scan-report.png" "file://$work/corpus.html" 2>/dev/null
