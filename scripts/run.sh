#!/usr/bin/env bash
# Installs what is missing, builds both programs, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON >/dev/null
cmake --build build -j "$(nproc)" --target vantrolisca vantrolisca-cli
# A window on a virtual display would be one nobody can see or close.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  cat >&2 <<'TEXT'
run.sh: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the
window cannot be shown. Both programs are built; on a terminal use the command
line, for example:

  build/cli/vantrolisca-cli check VIDEO...
  build/cli/vantrolisca-cli fix VIDEO...
  build/cli/vantrolisca-cli --help
TEXT
  exit 1
fi
exec build/app/vantrolisca "$@"
