#!/bin/sh
# Installs the build with `cmake --install` (once through DESTDIR, once straight to a temporary prefix),
# validates the installed desktop entry, AppStream file and manual page, makes the prefix read-only and runs
# test_installed on it as an ordinary user (when run as root: the user nobody, through setpriv).
#
#   run-install-test.sh <build folder> <test_installed> [GoogleTest options]
set -eu
build_dir=$1
test_program=$2
shift 2

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli man Xvfb xdotool setpriv; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (tools/setup-debian.sh --test installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tovelmi-install-XXXXXX")
cleanup() { chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
prefix="$work/prefix"

# DESTDIR puts the whole tree under itself and nothing at the prefix.
DESTDIR="$work/stage" cmake --install "$build_dir" --prefix "$prefix" >"$work/install-destdir.log" ||
  fail "cmake --install with DESTDIR (see the output above)"
[ ! -e "$prefix" ] || fail "with DESTDIR set, cmake --install wrote to the prefix itself"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"
diff -r --no-dereference "$work/stage$prefix" "$prefix" || fail "the DESTDIR tree differs from the installed one"

# Exactly these files, with these kinds and modes.
listing=$(cd "$prefix" && find . -mindepth 1 \( -type l -printf '%p -> %l\n' \) -o \( ! -type d -printf '%m %p\n' \) |
  LC_ALL=C sort -k2)
expected="./games/tovelmi -> ../lib/tovelmi/tovelmi
644 ./lib/tovelmi/seikai01.wav
755 ./lib/tovelmi/tovelmi
644 ./share/applications/tovelmi.desktop
644 ./share/doc/tovelmi/README.md
644 ./share/doc/tovelmi/changelog.gz
644 ./share/doc/tovelmi/copyright
644 ./share/icons/hicolor/128x128/apps/tovelmi.png
644 ./share/icons/hicolor/16x16/apps/tovelmi.png
644 ./share/icons/hicolor/256x256/apps/tovelmi.png
644 ./share/icons/hicolor/32x32/apps/tovelmi.png
644 ./share/icons/hicolor/48x48/apps/tovelmi.png
644 ./share/icons/hicolor/64x64/apps/tovelmi.png
644 ./share/man/man6/tovelmi.6.gz
644 ./share/metainfo/io.github.tovelmi.Tovelmi.metainfo.xml"
if [ "$listing" != "$expected" ]; then
  printf 'installed:\n%s\nexpected:\n%s\n' "$listing" "$expected" >&2
  fail "the installed files are not the expected ones"
fi

"$(dirname "$0")/validate-installed.sh" "$prefix/share" || fail "the installed metadata does not validate"

# The prefix as a system would have it: read-only for everyone, the user's home the only writable place.
home="$work/home"
mkdir -p "$home/runtime"
chmod 755 "$work"
chmod -R a-w "$prefix"
runner=""
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$home"
  runner="$work/as-player"
  printf '#!/bin/sh\nexec %s --reuid=nobody --regid=nogroup --clear-groups -- "$@"\n' "$(command -v setpriv)" >"$runner"
  chmod 755 "$runner"
fi
chmod 700 "$home/runtime"

TOVELMI_INSTALLED_COMMAND="$prefix/games/tovelmi" TOVELMI_INSTALLED_RUNNER="$runner" \
TOVELMI_PLAYER_HOME="$home" TOVELMI_PLAYER_HOME_HERE="$home" \
TOVELMI_INSTALLED_PRIVATE="$prefix/lib/tovelmi" TOVELMI_INSTALLED_SHARE="$prefix/share" \
  "$test_program" "$@"
