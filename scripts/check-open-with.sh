#!/usr/bin/env bash
# What opens a video after `cmake --install` into a live system and after the
# Debian package is unpacked, in a clean XDG environment of its own where
# another program is the video player: on a bare window manager, where no
# list of defaults names any program (the desktop tools then take the first
# program of the type's cache), and where a desktop's list names the player.
# Either way the player stays the default, for xdg-mime and for GLib (gio,
# the file managers). Then the package itself: its dependencies, its files,
# and no maintainer scripts or default lists of its own.
#
#   scripts/check-open-with.sh [BUILD_DIR [DEB]]   (DEB: the build's package, made when not given)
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
# The player: installed by its package, with the cache its trigger makes. Its
# name sorts after Vantrolisca's, as mpv's and vlc's do: the first program of
# a cache is no accident here.
cat >"$t/usr/share/applications/org.example.Player.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Player
Exec=true %U
MimeType=video/webm;video/x-matroska;
ENTRY
update-desktop-database -q "$t/usr/share/applications"
player=org.example.Player.desktop

# The default for every type, by xdg-mime and by GLib, is the player; and
# nothing wrote a list of defaults into the user's configuration.
player_stays() {
  local type
  for type in "${types[@]}"; do
    [[ $(xdg-mime query default "$type") == "$player" ]] || fail "$1: xdg-mime's default for $type is not the player"
    [[ $(gio mime "$type" | head -n 1) == *": $player" ]] || fail "$1: gio's default for $type is not the player"
    ! grep -qs "^$type=.*$id" "$t"/usr/local/share/applications/mimeinfo.cache \
      "$t"/usr/share/applications/mimeinfo.cache || fail "$1: Vantrolisca is in the cache for $type"
  done
  [[ ! -e $XDG_CONFIG_HOME/mimeapps.list ]] || fail "$1: the user's defaults were written"
}
player_stays "before the install"

# Into the live system: no DESTDIR, a prefix first in XDG_DATA_DIRS, as
# /usr/local is (its cache is read before /usr/share's).
cmake --install "$build" --prefix "$t/usr/local" >/dev/null
export PATH=$t/usr/local/bin:$PATH
[[ -f $t/usr/local/share/applications/mimeinfo.cache ]] || fail "the install did not refresh the desktop cache"
[[ -f $t/usr/local/share/applications/$id ]] || fail "the install has no desktop entry"
player_stays "bare window manager, cmake --install"

# A desktop whose list of defaults names the player.
printf '[Default Applications]\nvideo/webm=%s;\nvideo/x-matroska=%s;\n' "$player" "$player" \
  >"$XDG_CONFIG_DIRS/mimeapps.list"
player_stays "a list of defaults names the player"
rm "$XDG_CONFIG_DIRS/mimeapps.list"
echo "check-open-with: cmake --install: the default stays $player, with and without a list of defaults"

# The package: the same files, a CJK font among its dependencies, nothing run
# at install time (dpkg's file triggers refresh the caches).
deb=${2:-}
if [[ -z $deb ]]; then
  out=$(cd "$build" && cpack -G DEB -B "$t/package" 2>&1) || { echo "$out"; fail "cpack"; }
  deb=$(find "$t/package" -maxdepth 1 -name 'vantrolisca_*.deb')
fi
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
# Unpacked beside the player, as apt puts it into /usr, with the cache its
# trigger refreshes: on a bare window manager the player stays the default.
rm -rf "$t/usr/local"
dpkg-deb -x "$deb" "$t"
update-desktop-database -q "$t/usr/share/applications"
[[ -f $t/usr/share/applications/$id ]] || fail "the package has no desktop entry"
player_stays "bare window manager, the package unpacked"
echo "check-open-with: $(basename "$deb"): Depends $(dpkg-deb -f "$deb" Depends | cut -c1-60)..."
