#!/bin/sh
# Builds the .deb of this build folder with CPack, checks it with lintian, installs it with apt into a fresh
# Debian 12 root, runs test_installed on the installed command as an ordinary user (chroot --userspec) on
# a virtual screen of this machine, then removes it with apt and checks that only the user's record is left.
#
#   run-package-test.sh <source folder> <build folder> <test_installed> [GoogleTest options]
#
# The base root (made once by mmdebstrap from this machine's Debian mirror), the package lists and the
# downloaded packages are kept in <build folder>/package-root/, so later runs fetch little. Needs root (chroot and bind mounts,
# in a mount namespace of their own so that nothing stays mounted); elsewhere it skips (77), or fails in CI.
set -eu
source_dir=$1
build_dir=$2
test_program=$3
shift 3

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() {
  if [ "${CI:-}" = "true" ]; then fail "$*"; fi
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the package test needs root (chroot, bind mounts)"
for tool in cpack lintian mmdebstrap unshare chroot Xvfb xdotool desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/setup-debian.sh --test installs it)"
done

cache="$build_dir/package-root"
base="$cache/base-bookworm.tar"
archives="$cache/archives"
lists="$cache/lists"
mkdir -p "$archives/partial" "$lists/partial"
work=$(mktemp -d "$cache/run-XXXXXX")
cleanup() { rm -rf --one-file-system "$work"; }
trap cleanup EXIT INT TERM

# Shows a step's log only when the step fails.
run_step() {
  name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log" >&2
    fail "$name"
  fi
}

echo "Packaging with CPack"
run_step cpack cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/packages"
version=$(sed -n 's/^project(tovelmi VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
deb=$(ls "$work"/packages/tovelmi_"$version"_*.deb)
control=$(dpkg-deb -f "$deb" Package Section Depends Recommends Suggests)
printf '%s\n' "$control"
printf '%s\n' "$control" | grep -qx 'Section: games' || fail "the package is not in section games"
for needed in libsdl2-2.0-0 libpulse0; do
  printf '%s\n' "$control" | grep -q "^Depends:.*$needed" || fail "the package does not depend on $needed"
done
# SDL2_mixer is loaded only for songs: recommended, not linked; the soundfont only suggested.
printf '%s\n' "$control" | grep -q '^Depends:.*libsdl2-mixer' && fail "the package depends on SDL2_mixer, which it loads only for songs"
printf '%s\n' "$control" | grep -q '^Recommends:.*libsdl2-mixer-2.0-0' || fail "SDL2_mixer is not recommended"
printf '%s\n' "$control" | grep -q '^Suggests:.*timgm6mb-soundfont' || fail "the soundfont is not suggested"
dpkg-deb -c "$deb" | grep -q ' ./usr/share/doc/tovelmi/copyright$' || fail "no usr/share/doc/tovelmi/copyright"

# lintian: no error; the tags it does report are shown.
echo "lintian:"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v '^running with root privileges' || fail "lintian reports errors"

if [ ! -f "$base" ]; then
  echo "Making a fresh Debian 12 root (once; kept in $cache)"
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit }}' \
    /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
  run_step mmdebstrap mmdebstrap --variant=apt --include=ca-certificates bookworm "$cache/base-bookworm.part.tar" \
    "deb $mirror bookworm main" "deb $mirror bookworm-updates main"
  mv "$cache/base-bookworm.part.tar" "$base"
fi

root="$work/root"
mkdir -p "$root"
tar -xf "$base" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
# The player: an ordinary user of the root, with a home of its own.
player=4242
mkdir -p "$root/home/player/runtime"
chown -R "$player:$player" "$root/home/player"
chmod 700 "$root/home/player/runtime"
runner="$work/as-player"
printf '#!/bin/sh\nexec %s --userspec=%s:%s "%s" "$@"\n' "$(command -v chroot)" "$player" "$player" "$root" >"$runner"
chmod 755 "$runner"

# Everything inside the root runs in a mount namespace of its own where one can be made, so the bind mounts
# end with it.
cat >"$work/inside.sh" <<INSIDE
set -eu
for m in proc sys dev dev/pts; do mount --rbind "/\$m" "$root/\$m"; done
mount --bind "$archives" "$root/var/cache/apt/archives"
mkdir -p "$root/var/lib/apt/lists"
mount --bind "$lists" "$root/var/lib/apt/lists"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "\$@"; }
in_root apt-get update -q
in_root dpkg-query -W -f='\${Package}\n' | sort >"$work/before.txt"
in_root apt-get install -y -q /tmp/$(basename "$deb") </dev/null
in_root dpkg-query -W -f='\${Package}\n' | sort >"$work/after.txt"
in_root dpkg -L tovelmi >"$work/files.txt"
in_root dpkg-query -W -f='\${Status}\n' libsdl2-mixer-2.0-0 | grep -q 'ok installed'
"$source_dir/tests/install/validate-installed.sh" "$root/usr/share"
TOVELMI_INSTALLED_COMMAND=/usr/games/tovelmi TOVELMI_INSTALLED_RUNNER="$runner" \
TOVELMI_PLAYER_HOME=/home/player TOVELMI_PLAYER_HOME_HERE="$root/home/player" \
TOVELMI_INSTALLED_PRIVATE="$root/usr/lib/tovelmi" TOVELMI_INSTALLED_SHARE="$root/usr/share" \
  "$test_program" $*
in_root apt-get remove -y -q tovelmi </dev/null
INSIDE
echo "Installing with apt in the fresh root, playing, removing"
status=0
if unshare --mount --propagation private true 2>/dev/null; then
  unshare --mount --propagation private sh "$work/inside.sh" >"$work/inside.log" 2>&1 || status=$?
else
  # Where no mount namespace can be made private (this machine is itself a chroot, whose root is no mount
  # point), the mounts are made here and taken down again afterwards.
  sh "$work/inside.sh" >"$work/inside.log" 2>&1 || status=$?
  for m in var/lib/apt/lists var/cache/apt/archives dev/pts dev sys proc; do umount -R -l "$root/$m" 2>/dev/null || true; done
fi
grep -E '^(\[ |Get:|Need to get|[0-9]+ upgraded)' "$work/inside.log" | grep -v '^Get:' || true
if [ "$status" -ne 0 ]; then
  tail -n 80 "$work/inside.log" >&2
  fail "installing, playing or removing in the fresh root (exit $status)"
fi

# apt pulled Debian's packages: everything new besides tovelmi came from the root's only source, the mirror.
echo "apt added $(comm -13 "$work/before.txt" "$work/after.txt" | wc -l) packages"
comm -13 "$work/before.txt" "$work/after.txt" | grep -qx tovelmi || fail "tovelmi was not installed"

# After the removal nothing of the package is left; its folders are gone unless other packages share them.
left=""
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  if [ -L "$root$path" ] || [ -f "$root$path" ]; then
    left="$left $path"
  elif [ -d "$root$path" ]; then
    case "$path" in
      */tovelmi|*/tovelmi/*) left="$left $path" ;;
    esac
  fi
done <"$work/files.txt"
[ -z "$left" ] || fail "apt remove left behind:$left"
[ -f "$root/home/player/.local/share/tovelmi/Save.dat" ] || fail "the user's record is gone after apt remove"
echo "apt remove left only the user's record"
