#!/usr/bin/env bash
# clang-format and clang-tidy over the production code (the core, the command
# line and the window; not tests, fixtures, benchmarks or fuzz targets).
# Needs a build folder configured with CMAKE_EXPORT_COMPILE_COMMANDS (the
# "normal" preset) and built, so that generated headers exist.
#
#   scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t sources < <(git ls-files -- 'ebml/*.cpp' 'fileio/*.cpp' 'port/*.cpp' 'matroska/*.cpp' \
  'measure/*.cpp' 'repair/*.cpp' 'cli/*.cpp' 'app/*.cpp')
mapfile -t all < <(git ls-files -- '*.cpp' '*.h')

status=0
if ! clang-format --dry-run -Werror "${all[@]}"; then
  echo "lint: clang-format would change the files above (run: clang-format -i \$(git ls-files '*.cpp' '*.h'))" >&2
  status=1
fi
if ! run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1; then
  grep -E 'warning:|error:' "$build/clang-tidy.log" >&2 || tail -n 40 "$build/clang-tidy.log" >&2
  echo "lint: clang-tidy found the above (full output: $build/clang-tidy.log)" >&2
  status=1
fi
exit $status
