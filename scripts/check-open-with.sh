#!/usr/bin/env bash
# "Open with" after `cmake --install` into a live system, in a clean XDG
# environment of its own: another program is the video player, as a desktop
# sets it. The install must refresh the desktop cache, so that Vantrolisca is
# offered for Matroska and WebM videos, and must leave the player the default.
# Then the Debian package of the same build: its dependencies, its files, and
# no maintainer scripts or default lists of its own.
#
#   scripts/check-open-with.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "check-open-with: $*" >&2; exit 1; }
id=io.github.quorvel.vantrolisca.desktop
types=(video/webm video/x-matroska)

export HOME=$t/home XDG_DATA_HOME=$t/home/.local/share XDG_CONFIG_HOME=$t/home/.config
export XDG_CONFIG_DIRS=$t/etc/xdg XDG_DATA_DIRS=$t/usr/local/share:$t/usr/share
# No desktop session: xdg-mime then reads the lists and caches itself, as on
# a bare window manager, whatever session the check runs in.
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION XDG_MENU_PREFIX DESTDIR KDE_FULL_SESSION \
  KDE_SESSION_VERSION GNOME_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$t/usr/share/applications" "$t/bin"
# The player: installed by its package, with the cache its trigger makes, and
# the default as the desktop's list of defaults names it.
cat >"$t/usr/share/applications/org.example.Player.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Player
Exec=true %U
MimeType=video/webm;video/x-matroska;
ENTRY
update-desktop-database -q "$t/usr/share/applications"
printf '[Default Applications]\nvideo/webm=org.example.Player.desktop;\nvideo/x-matroska=org.example.Player.desktop;\n' \
  >"$XDG_CONFIG_DIRS/mimeapps.list"
declare -A before
for type in "${types[@]}"; do
  before[$type]=$(xdg-mime query default "$type")
  [[ ${before[$type]} == org.example.Player.desktop ]] || fail "the player is not the default for $type"
done

# Into the live system: no DESTDIR, a prefix first in XDG_DATA_DIRS, as /usr/local is.
cmake --install "$build" --prefix "$t/usr/local" >/dev/null
export PATH=$t/usr/local/bin:$PATH
cache=$t/usr/local/share/applications/mimeinfo.cache
[[ -f $cache ]] || fail "the install did not refresh the desktop cache"
for type in "${types[@]}"; do
  [[ $(xdg-mime query default "$type") == "${before[$type]}" ]] || fail "the default for $type changed"
  grep -q "^$type=.*$id" "$cache" || fail "not in the cache for $type"
  # What a file manager's "Open with" lists (GLib reads the same cache).
  gio mime "$type" | sed -n '/^Registered applications:/,/^Recommended/p' | grep -q "	$id$" ||
    fail "'Open with' does not offer Vantrolisca for $type"
  [[ ! -f $XDG_CONFIG_HOME/mimeapps.list ]] || fail "the install wrote the user's defaults"
done
echo "check-open-with: offered for ${types[*]}; the default stays ${before[video/webm]}"

# The package: the same files, a CJK font among its dependencies, nothing run
# at install time (dpkg's file triggers refresh the caches).
out=$(cd "$build" && cpack -G DEB -B "$t/package" 2>&1) || { echo "$out"; fail "cpack"; }
deb=$(find "$t/package" -maxdepth 1 -name 'vantrolisca_*.deb')
[[ -n $deb ]] || fail "no package built"
dpkg-deb -f "$deb" Depends | grep -q 'fonts-noto-cjk | fonts-ipafont-gothic' || fail "no CJK font in Depends"
files=$(dpkg-deb -c "$deb")
for f in ./usr/share/man/man1/vantrolisca.1.gz ./usr/share/man/man1/vantrolisca-cli.1.gz \
  ./usr/share/doc/vantrolisca/copyright "./usr/share/applications/$id"; do
  grep -q " $f$" <<<"$files" || fail "the package lacks $f"
done
! grep -qE 'mimeapps.list|defaults.list|mimeinfo.cache' <<<"$files" || fail "the package carries default lists"
dpkg-deb -e "$deb" "$t/control"
[[ -z $(find "$t/control" -name 'post*' -o -name 'pre*') ]] || fail "the package has maintainer scripts"
echo "check-open-with: $(basename "$deb"): Depends $(dpkg-deb -f "$deb" Depends | cut -c1-60)..."
