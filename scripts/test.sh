#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the core and the window
# in a normal build, then the core and the command line again under
# AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON -DVANTROLISCA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
# Installed into a scratch DESTDIR: desktop entry, metainfo, icons and man
# pages validated; then into a scratch live system: "Open with" offers the
# window and the default player stays; and the .deb.
scripts/check-install.sh build

# What a user or a packager builds: Release, default options (warnings are
# not errors there), so a false positive of another optimisation level cannot
# break their build unseen.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVANTROLISCA_TESTS=OFF >/dev/null
cmake --build build-release -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVANTROLISCA_SANITIZE=ON -DVANTROLISCA_APP=OFF -DVANTROLISCA_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs" --target core_tests cli_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -L 'core|cli')

# The reliability suite under the sanitizers too, then a bounded libFuzzer run
# (clang, ASan + UBSan) of the measurement and the Run command.
cmake --build build-asan -j "$jobs" --target reliability_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -L reliability)
scripts/fuzz.sh short
