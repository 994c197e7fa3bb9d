#!/usr/bin/env bash
# Runs a test program as the unprivileged user nobody, for a test run by
# root: root may write where a plain user may not, so the tests must also
# pass without its rights. Skipped (77) when not run by root, since the
# tests then ran as a plain user already. Usage: as_plain_user.sh PROGRAM...
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "SKIPPED: not root; the tests ran as a plain user already"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIPPED: setpriv is needed"; exit 77; }
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
"${as_nobody[@]}" test -x "$1" || { echo "SKIPPED: nobody cannot run $1"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 0777 "$tmp"
TMPDIR=$tmp "${as_nobody[@]}" "$@"
