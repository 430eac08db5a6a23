#!/usr/bin/env bash
# Renders the window into PNG files in out/screenshots/ja and out/screenshots/en
# without a desktop (see app/screenshots.cpp for the list), on a screen of
# 1024x600.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON >/dev/null
cmake --build build -j "$(nproc)" --target vantrolisca_screenshots
rm -rf out/screenshots
mkdir -p out/screenshots
# The tool works on copies of the videos; the fixtures stay as they are.
# Its standard output also carries the scans' trace lines, which are not wanted here.
log=$(mktemp)
screens=$(mktemp)
trap 'rm -f "$log" "$screens"' EXIT
echo '{"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 600}]}' >"$screens"
status=0
# Once in each language: out/screenshots/ja and out/screenshots/en.
for lang in ja en; do
  mkdir -p "out/screenshots/$lang"
  QT_QPA_PLATFORM="offscreen:configfile=$screens" build/app/vantrolisca_screenshots "out/screenshots/$lang" \
    tests/fixtures/gst_killed.mkv tests/fixtures/ffmpeg_killed.mkv tests/fixtures/js/mediabunny_append.webm "$lang" >"$log" 2>&1 || status=$?
  grep -E '^(wrote|could not)' "$log" || cat "$log"
done
exit "$status"
