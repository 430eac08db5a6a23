#!/usr/bin/env bash
# Builds the C libraries the measurement links (libopus, libvorbis with libogg,
# nettle) as WebAssembly, from Debian's own source packages of them: the same
# versions and patches as the desktop build's -dev packages. Debian's archives
# are the ones this machine's apt already uses, read through a private apt
# configuration in the build tree, so the system's configuration is untouched.
# The result is cached: once PREFIX holds it, nothing is fetched or built.
#   web/build-deps.sh DIR     (DIR/prefix gets lib/*.a, lib/pkgconfig, include)
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$dir/prefix
sources=(libogg opus libvorbis nettle)
jobs=${VANTROLISCA_JOBS:-$(nproc)}

if [[ -f $prefix/built ]]; then
  exit 0
fi
rm -rf "$dir/apt" "$dir/src" "$dir/build" "$prefix"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache" "$dir/src" "$dir/build"

# The Debian archives this machine installs from, as source entries.
apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Origin: Debian' 'Identifier: Packages' |
  sort -u | while read -r uri release component; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release $component"
done >"$dir/apt/sources.list"
if [[ ! -s $dir/apt/sources.list ]]; then
  echo "build-deps: apt knows no Debian archive here (run apt-get update first)" >&2
  exit 1
fi
apt_opts=(-q -o "Dir::Etc::SourceList=$dir/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" -o Debug::NoLocking=1)
# As root apt would hand the download to its _apt user, who cannot write here.
[[ $(id -u) -eq 0 ]] && apt_opts+=(-o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >"$dir/apt/update.log"
(cd "$dir/src" && apt-get "${apt_opts[@]}" source --download-only "${sources[@]}" >"$dir/apt/source.log" 2>&1)
for dsc in "$dir"/src/*.dsc; do
  # apt checked each file against the archive's signed index.
  (cd "$dir/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done

# Debian's emscripten finds its acorn there; Node's fetch cannot load the
# .wasm of a configure test by path, so it falls back to reading the file.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export NODE_OPTIONS=--no-experimental-fetch
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
build() { # name, what to make and install, configure options...
  local name=$1 targets=$2 src started=$SECONDS
  shift 2
  src=$(find "$dir/src" -maxdepth 1 -type d -name "$name-[0-9]*" | head -n1)
  mkdir -p "$dir/build/$name"
  (
    cd "$dir/build/$name"
    emconfigure "$src/configure" --prefix="$prefix" --libdir="$prefix/lib" --disable-shared "$@" >build.log 2>&1
    # Debian's patches leave some autotools inputs newer than their outputs.
    emmake make -j "$jobs" AUTOHEADER=true $targets >>build.log 2>&1
  ) || {
    tail -n 30 "$dir/build/$name/build.log" >&2
    echo "build-deps: $name did not build (log: $dir/build/$name/build.log)" >&2
    exit 1
  }
  echo "build-deps: $name built in $((SECONDS - started)) s"
}
# Side by side, configure being most of the time; libvorbis after the libogg it needs.
(build libogg install && build libvorbis install --disable-docs --disable-examples --disable-oggtest) &
ogg_vorbis=$!
build opus install --disable-doc --disable-extra-programs --disable-rtcd --disable-intrinsics --disable-stack-protector &
opus=$!
# The library alone: not nettle's tools, examples and test suite.
build nettle "install-headers install-static install-pkgconfig" --disable-assembler --disable-public-key \
  --disable-documentation --disable-openssl --disable-fat &
nettle=$!
failed=0
for job in $ogg_vorbis $opus $nettle; do
  wait "$job" || failed=1
done
((failed == 0)) || exit 1

ls "$dir"/src/*.dsc | xargs -n1 basename >"$prefix/built"
