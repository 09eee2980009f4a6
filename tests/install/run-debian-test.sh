#!/bin/sh
# The source as Debian builds it: debian/ built with dpkg-buildpackage in two fresh Debian 12 roots, at
# different times, source paths, time zones, locales, umasks and with and without the build's tests; the
# two .deb files must be byte-identical. In the first root lintian --pedantic checks the .changes (no error,
# no warning), apt installs the package and autopkgtest (null virt server) runs debian/tests against it.
#
#   run-debian-test.sh <source folder> <build folder>
#
# The root with the build dependencies and the test tools (made by mmdebstrap from this machine's Debian
# mirror) is kept in <build folder>/package-root/ and made again when debian/control or debian/tests/control
# change. Needs root (chroot and bind mounts, in a mount namespace of their own where one can be made);
# elsewhere it skips (77), or fails in CI. The first build's packages are left in <build folder>/debian-packages/.
set -eu
source_dir=$(cd "$1" && pwd)
build_dir=$2

fail() { echo "FAILED: $*" >&2; exit 1; }
skip() {
  if [ "${CI:-}" = "true" ]; then fail "$*"; fi
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the Debian package test needs root (chroot, bind mounts)"
for tool in mmdebstrap unshare chroot tar sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (tools/setup-debian.sh --test installs it)"
done
# Parallel jobs of the builds: all processors unless TOVELMI_PACKAGE_JOBS says otherwise.
jobs=${TOVELMI_PACKAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$(date +%s)
lap() { echo "[$(($(date +%s) - started)) s] $*"; }

cache="$build_dir/package-root"
mkdir -p "$cache"
work=$(mktemp -d "$cache/debian-run-XXXXXX")
cleanup() {
  for m in $(awk -v w="$work" 'index($2, w) == 1 {print $2}' /proc/mounts | sort -r); do umount -l "$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT INT TERM

# Shows a step's log only when the step fails.
run_step() {
  name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 80 "$work/$name.log" >&2
    fail "$name"
  fi
}

# The source as a tarball: the tree without version control, build folders or a player's files.
tar -C "$source_dir" --exclude-vcs --exclude=./build --exclude='./build-*' --exclude=node_modules \
  --exclude='./Save.dat*' -cf "$work/source.tar" .
version=$(sed -n '1s/^tovelmi (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ -n "$version" ] || fail "debian/changelog does not name a version"

# The cached root: buildd variant, the build dependencies of debian/control (apt-get build-dep) and what the
# checks and debian/tests need, with a user to build as.
tools="lintian autopkgtest xvfb xauth xdotool timgm6mb-soundfont diffoscope-minimal"
key=$(cat "$source_dir/debian/control" "$source_dir/debian/tests/control" | { cat; echo "$tools"; } | sha256sum | cut -c1-16)
base="$cache/debian-build-bookworm-$key.tar"
if [ ! -f "$base" ]; then
  lap "Making a Debian 12 root with the build dependencies (once; kept in $cache)"
  rm -f "$cache"/debian-build-bookworm-*.tar "$cache"/part-*.tar
  mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '/^deb /{for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; exit }}' \
    /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
  mkdir -p "$work/control/debian"
  cp "$source_dir/debian/control" "$work/control/debian/"
  # shellcheck disable=SC2086
  run_step mmdebstrap mmdebstrap --variant=buildd --include="$(echo $tools | tr ' ' ',')" \
    --customize-hook="copy-in $work/control /tmp" \
    --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q /tmp/control' \
    --customize-hook='rm -rf "$1/tmp/control"' \
    --customize-hook='echo "builder:x:4242:4242:builder:/build:/bin/sh" >>"$1/etc/passwd"' \
    --customize-hook='echo "builder:x:4242:" >>"$1/etc/group"' \
    bookworm "$cache/part-$key.tar" "deb $mirror bookworm main" "deb $mirror bookworm-updates main"
  mv "$cache/part-$key.tar" "$base"
fi

# A failed build's log: its end, and CMake's own errors, which dh's account of the configure checks buries.
show_build_failure() {
  tail -n 80 "$1" >&2
  grep -A 8 'CMake Error' "$1" | head -n 60 >&2 || true
}

# Makes a fresh root from the cached one in $work/<name>, the source unpacked at <source path> inside it and
# <builder's folder> (above the source, where the packages land) the builder's.
make_root() {
  root="$work/$1"
  mkdir -p "$root"
  tar -xf "$base" -C "$root"
  mkdir -p "$root$2"
  tar -xf "$work/source.tar" -C "$root$2"
  chown -R 4242:4242 "$root$3"
}

# Runs a script in a mount namespace of its own where one can be made, with proc, sys and the terminals of this
# machine mounted in the root; elsewhere (this machine is itself a chroot) the mounts are taken down afterwards.
# The root keeps the device nodes mmdebstrap made (/dev/null, /dev/full, ...), so it does not depend on what
# this machine's /dev holds.
in_root_namespace() {
  root=$1
  script=$2
  log=$3
  {
    echo 'set -eu'
    echo "for m in proc sys dev/pts; do mount --rbind /\$m '$root'/\$m; done"
    echo "mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs '$root'/dev/shm"
    # Where the root lies on a file system without devices, this machine's own nodes stand in.
    echo "if ! ( : >'$root'/dev/null ) 2>/dev/null; then"
    echo "  for n in null zero full random urandom tty; do mount --bind /dev/\$n '$root'/dev/\$n; done"
    echo "fi"
    cat "$script"
  } >"$script.full"
  status=0
  if unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private sh "$script.full" >"$log" 2>&1 || status=$?
  else
    sh "$script.full" >"$log" 2>&1 || status=$?
    for m in dev/null dev/zero dev/full dev/random dev/urandom dev/tty dev/shm dev/pts sys proc; do
      umount -R -l "$root/$m" 2>/dev/null || true
    done
  fi
  return "$status"
}

# The first build: /build/tovelmi-<version>, UTC, C.UTF-8, umask 022, with the build's tests.
make_root a /build/tovelmi-"$version" /build
lap "Building with dpkg-buildpackage in a fresh root"
cat >"$work/a.sh" <<A
chroot --userspec=4242:4242 '$work/a' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/build \
  LC_ALL=C.UTF-8 TZ=UTC DEB_BUILD_OPTIONS='parallel=$jobs' \
  sh -c 'umask 022 && cd /build/tovelmi-$version && dpkg-buildpackage -us -uc -b'
A
in_root_namespace "$work/a" "$work/a.sh" "$work/build-a.log" || { show_build_failure "$work/build-a.log"; fail "dpkg-buildpackage"; }
grep -E '^(100% tests passed|[0-9]+% tests passed|Total Test time)' "$work/build-a.log" || fail "the build ran no tests"
changes="tovelmi_${version}_$(chroot "$work/a" dpkg --print-architecture).changes"
[ -f "$work/a/build/$changes" ] || fail "no $changes"

deb=$(cd "$work/a/build" && ls tovelmi_"$version"_*.deb)
chroot "$work/a" dpkg-deb -f "/build/$deb" Package Version Section Depends Recommends Suggests
echo "SOURCE_DATE_EPOCH=$(chroot "$work/a" dpkg-parsechangelog -l "/build/tovelmi-$version/debian/changelog" -STimestamp)"

lap "lintian --pedantic on $changes"
status=0
chroot --userspec=4242:4242 "$work/a" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/build LC_ALL=C.UTF-8 \
  lintian --pedantic --display-info --display-experimental --fail-on error,warning "/build/$changes" >"$work/lintian.log" 2>&1 || status=$?
echo "lintian:"
cat "$work/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

lap "Installing with apt and running the autopkgtest"
mkdir -p "$work/a/tmp/autopkgtest-source"
tar -xf "$work/source.tar" -C "$work/a/tmp/autopkgtest-source"
cat >"$work/test-a.sh" <<T
in_root() { chroot '$work/a' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "\$@"; }
in_root apt-get install -y -q /build/$deb </dev/null
in_root dpkg-query -W -f='\${Package} \${Version} \${Status}\n' tovelmi
in_root autopkgtest --no-built-binaries --env=DEB_BUILD_OPTIONS=parallel=$jobs --output-dir=/tmp/autopkgtest-out /tmp/autopkgtest-source -- null
T
in_root_namespace "$work/a" "$work/test-a.sh" "$work/test-a.log" || {
  tail -n 100 "$work/test-a.log" >&2
  fail "installing with apt or the autopkgtest"
}
grep -E '^tovelmi [^ ]+ install ok installed' "$work/test-a.log" || true
tail -n 1 "$work/test-a.log"
grep -Eq '^play-a-run +PASS' "$work/test-a.log" || fail "the autopkgtest did not pass"

# The second build, elsewhere and otherwise: a deeper path, another time zone, locale and umask, no tests.
make_root b /usr/src/second/place/tovelmi /usr/src/second
lap "Building again in another fresh root, elsewhere"
cat >"$work/b.sh" <<B
chroot --userspec=4242:4242 '$work/b' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/usr/src/second \
  LC_ALL=C TZ=EST+5 DEB_BUILD_OPTIONS='nocheck parallel=$jobs' \
  sh -c 'umask 002 && cd /usr/src/second/place/tovelmi && dpkg-buildpackage -us -uc -b'
B
in_root_namespace "$work/b" "$work/b.sh" "$work/build-b.log" || { show_build_failure "$work/build-b.log"; fail "the second dpkg-buildpackage"; }

lap "The two builds' packages"
same=true
for a in "$work"/a/build/*.deb "$work"/a/build/*.ddeb; do
  [ -f "$a" ] || continue
  name=$(basename "$a")
  b="$work/b/usr/src/second/place/$name"
  [ -f "$b" ] || fail "the second build made no $name"
  sum_a=$(sha256sum <"$a" | cut -d' ' -f1)
  sum_b=$(sha256sum <"$b" | cut -d' ' -f1)
  echo "$sum_a  first/$name"
  echo "$sum_b  second/$name"
  if [ "$sum_a" != "$sum_b" ]; then
    same=false
    cp "$a" "$work/b/tmp/first-$name"
    chroot "$work/b" diffoscope --text - "/tmp/first-$name" "/usr/src/second/place/$name" 2>&1 | head -n 200 || true
  fi
done
$same || fail "the two builds differ"
# The first build's packages, .changes, .buildinfo and lintian's output are kept for a look afterwards.
kept="$build_dir/debian-packages"
rm -rf "$kept"
mkdir -p "$kept"
cp "$work"/a/build/*.deb "$work"/a/build/*.changes "$work"/a/build/*.buildinfo "$work/lintian.log" "$kept/"
lap "done: both builds give the same bytes (kept in $kept)"
