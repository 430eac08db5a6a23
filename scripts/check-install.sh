#!/usr/bin/env bash
# Installs a build folder into a scratch DESTDIR, as a package would under
# /usr, and checks what a desktop needs of it: both executables run, the
# desktop entry and the AppStream metainfo validate, the icon named by the
# entry stands in the icon theme's folders, scalable and at the usual sizes,
# and the man pages, the copyright file and the changelog are there. Then
# builds the Debian package and has lintian check it: no error or warning
# but the one override the package carries. Then installs it as into a live
# system, and unpacks the package (scripts/check-open-with.sh).
#
#   scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
usr="$dest/usr"

fail() { echo "check-install: $*" >&2; exit 1; }

desktop=("$usr"/share/applications/*.desktop)
[[ ${#desktop[@]} -eq 1 && -f ${desktop[0]} ]] || fail "expected one desktop entry"
id=$(basename "${desktop[0]}" .desktop)
desktop-file-validate "${desktop[0]}"
# The tree check also ties the metainfo to the desktop entry it launches.
for check in "validate --no-net $usr/share/metainfo/$id.metainfo.xml" "validate-tree --no-net $dest"; do
  # shellcheck disable=SC2086
  out=$(appstreamcli $check 2>&1) || { echo "$out"; fail "appstreamcli $check"; }
done

grep -qx "Exec=vantrolisca %f" "${desktop[0]}" || fail "Exec line"
# The window speaks Japanese to Japanese locales; so do its entry and metainfo.
for key in 'Name\[ja\]' 'Comment\[ja\]' 'GenericName\[ja\]'; do
  grep -q "^$key=." "${desktop[0]}" || fail "no $key in the desktop entry"
done
for tag in name summary; do
  grep -q "<$tag xml:lang=\"ja\">.*</$tag>" "$usr/share/metainfo/$id.metainfo.xml" || fail "no Japanese $tag in the metainfo"
done
grep -qx "Icon=$id" "${desktop[0]}" || fail "Icon line"
icons="$usr/share/icons/hicolor"
[[ -f $icons/scalable/apps/$id.svg ]] || fail "no scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/$id.png"
  [[ -f $png ]] || fail "no ${size}x${size} icon"
  # Width and height, big-endian, at bytes 16 to 23 of the PNG's header chunk.
  read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x$h"
done

for page in vantrolisca vantrolisca-cli; do
  man="$usr/share/man/man1/$page.1.gz"
  [[ -f $man ]] || fail "no man page $page"
  warnings=$(zcat "$man" | groff -k -man -Tutf8 -ww -z 2>&1)
  [[ -z $warnings ]] || fail "man page $page: $warnings"
  # The utf8 device passes a control character by unseen ("\f" typed as a
  # form feed ate a font escape: FILE.VantroliscR).
  stray=$(zcat "$man" | LC_ALL=C grep -n $'[\x01-\x08\x0b-\x1f\x7f]' || true)
  [[ -z $stray ]] || fail "man page $page has control characters: $stray"
done
grep -q "^License: MIT" "$usr/share/doc/vantrolisca/copyright" || fail "no copyright file"
zcat "$usr/share/doc/vantrolisca/changelog.gz" | head -n 1 | grep -q "^vantrolisca (" || fail "no changelog"
grep -qx "  <project_license>MIT</project_license>" "$usr/share/metainfo/$id.metainfo.xml" || fail "project_license"
# No defaults of anyone's: a package's file there would make it the default.
[[ -z $(find "$dest" -name '*mimeapps.list' -o -name 'defaults.list' -o -name 'mimeinfo.cache') ]] ||
  fail "the install writes default applications or a cache"
version=$("$usr/bin/vantrolisca" --version)
[[ $version == "Vantrolisca v"* ]] || fail "vantrolisca --version printed '$version'"
[[ $("$usr/bin/vantrolisca-cli" --version) == *"$version"* ]] || fail "vantrolisca-cli --version"
echo "check-install: $(cd "$dest" && find . -type f | wc -l) files installed and checked ($id, $version)"
# The package as Debian checks one (lintian, from install-deps.sh).
out=$(cd "$build" && cpack -G DEB -B "$dest/package" 2>&1) || { echo "$out"; fail "cpack"; }
deb=$(find "$dest/package" -maxdepth 1 -name 'vantrolisca_*.deb')
[[ -n $deb ]] || fail "no package built"
lint=$(lintian --fail-on error,warning --display-info --show-overrides "$deb" 2>&1) ||
  { echo "$lint"; fail "lintian: $(basename "$deb")"; }
# Not even a note beyond the override (its own comment lines, N:) and what it is for.
[[ -z $(grep -v -e '^N: ' -e '^O: vantrolisca: spelling-error-in-binary Infomation Information ' \
  -e '^running with root privileges is not recommended!$' <<<"$lint") ]] ||
  { echo "$lint"; fail "lintian: more than the override"; }
echo "check-install: lintian: $(basename "$deb") clean ($(grep -c '^O: ' <<<"$lint") overridden)"
scripts/check-open-with.sh "$build" "$deb"
