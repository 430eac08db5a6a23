#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core and the window
# in a normal build, the web package, then the core and the command line again
# under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The builds are CMakePresets.json's: normal, release, asan (and fuzz in scripts/fuzz.sh).
cmake --preset normal >/dev/null
cmake --build --preset normal -j "$jobs"
ctest --preset normal -j "$jobs"
# clang-format and clang-tidy (bugprone, performance, cognitive complexity at
# most 25) over the production code, on the normal build's compile commands.
scripts/lint.sh build
# Installed into a scratch DESTDIR: desktop entry, metainfo, icons and man
# pages validated; then into a scratch live system: "Open with" offers the
# window and the default player stays; and the .deb.
scripts/check-install.sh build

# The web package: the core as WebAssembly (the web preset; the C libraries
# it links are built once from Debian's sources into build-web/deps), then
# its tests under Node.js, against the command line just built, and in
# headless Chromium and Firefox ESR, one file at a time (the browsers record
# in real time).
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
for t in tests/web/*.test.mjs; do
  node --test "$t"
done

# What a user or a packager builds: Release, default options (warnings are
# not errors there), so a false positive of another optimisation level cannot
# break their build unseen.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" 2>&1 | tee build-release/build.log
if grep -q 'warning:' build-release/build.log; then
  echo "test: the Release build has warnings" >&2
  exit 1
fi

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target core_tests cli_tests
ctest --preset asan -j "$jobs" -L 'core|cli'

# The reliability suite under the sanitizers too, then a bounded libFuzzer run
# (clang, ASan + UBSan) of the measurement and the Run command.
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs" -L reliability
scripts/fuzz.sh short
