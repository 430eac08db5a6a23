#!/usr/bin/env bash
# Renders the window into PNG files in out/screenshots/ without a desktop: the
# short window, the window with the log pane, each message box of a Run on a
# copy of an unfinished recording, the window after that Run and after a failed
# Run that follows it, and the file dialog.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON >/dev/null
cmake --build build -j "$(nproc)" --target vantrolisca_screenshots
rm -rf out/screenshots
mkdir -p out/screenshots
# The tool works on its own copy of the video; the fixture stays as it is.
# Its standard output also carries the scans' trace lines, which are not wanted here.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
QT_QPA_PLATFORM=offscreen build/app/vantrolisca_screenshots out/screenshots tests/fixtures/gst_killed.mkv \
  >"$log" 2>&1 || status=$?
grep -E '^(wrote|could not)' "$log" || cat "$log"
exit "$status"
