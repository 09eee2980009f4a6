#!/bin/sh
# Validates the installed desktop entry, AppStream metadata and manual page under <share folder>: the
# validators must pass, and the manual page must render without a single warning.
#
#   validate-installed.sh <share folder>
set -eu
share=$1
status=0
desktop-file-validate "$share/applications/tovelmi.desktop" || status=1
appstreamcli validate --no-net "$share/metainfo/io.github.tovelmi.Tovelmi.metainfo.xml" || status=1
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/man6/tovelmi.6.gz" 2>&1 >/dev/null) ||
  status=1
if [ -n "$warnings" ]; then
  echo "man -l tovelmi.6.gz warns: $warnings" >&2
  status=1
fi
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$share/man/man6/tovelmi.6.gz" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES; do
  printf '%s\n' "$rendered" | grep -qx "$section" || { echo "the manual page has no $section section" >&2; status=1; }
done
exit $status
