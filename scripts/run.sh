#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTROLISCA_APP=ON >/dev/null
cmake --build build -j "$(nproc)" --target vantrolisca
# Without a desktop, start a virtual one so the window still comes up.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a build/app/vantrolisca "$@"
fi
exec build/app/vantrolisca "$@"
