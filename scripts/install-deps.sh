#!/usr/bin/env bash
# Installs, from Debian's packages, whatever is missing to build, run and test
# Vantrolisca. Safe to run again: installed packages are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopus-dev libvorbis-dev
  nettle-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-l10n-tools
  clang libclang-rt-14-dev
  fonts-noto-cjk
  mkvtoolnix
  ffmpeg bindfs faketime
  # An exFAT image through exfat-fuse: a file system that keeps coarser times.
  exfatprogs exfat-fuse
  # The kill test (tests/reliability/kill_test.cpp) stops the command line with strace.
  strace
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  xvfb xauth
  librsvg2-bin desktop-file-utils appstream dpkg-dev
  qt6-translations-l10n
  # The install checks: the default application, the man pages, the package.
  xdg-utils libglib2.0-bin groff-base lintian
  # The web package: the core built with Emscripten (the C libraries it
  # links come from Debian's source packages, web/build-deps.sh), tested in
  # headless Chromium and Firefox ESR.
  emscripten chromium firefox-esr
)
# ffmpeg and a GStreamer pipeline (videotestsrc, jpegenc, matroskamux) above
# also record a video live in the tests, as recorders at work;
# bindfs gives them a FUSE file system, where /proc cannot see every writer;
# faketime lets a command see its temporaries from days before.
# Only needed to make the fixtures and the recording matrix (tests/matrix) again
# and to check repaired files with other readers (tests/fixtures/check_clients.sh):
# GStreamer (x264enc is in ugly, h264parse in bad; libav decodes E-AC-3 for the
# matrix's GStreamer reference, and decodebin prefers its H.264, HEVC, AAC, MP2
# and MP3 decoders); they also use Chromium and Firefox ESR, installed above.
if [[ "${VANTROLISCA_FIXTURE_TOOLS:-0}" == 1 ]]; then
  packages+=(gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav python3)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js and npm, where no other installation of them is on PATH.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# What the web package's tests and benchmark use, from the npm registry as
# package-lock.json pins it (npm ci), once for each version of the lock.
cd "$(dirname "$0")/.."
if ! cmp -s package-lock.json node_modules/.vantrolisca-lock; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.vantrolisca-lock
fi
