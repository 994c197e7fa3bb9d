#!/usr/bin/env bash
# A state file written by one build is read by the other with the same
# counts: each build starts a state on one log, the other goes on with a
# second log, and the tables must be those of one build doing both.
#
#   tests/cross_platform_state.sh TARNWELL-A TARNWELL-B
set -euo pipefail
a=$1
b=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$(dirname "$0")/.."
cp examples/access.log "$work/first.log"
tac examples/access.log >"$work/second.log"  # other lines first: a log of its own

bits() { [ "$(od -An -tx1 -j4 -N1 "$1" | tr -d ' ')" = 01 ] && echo 32-bit || echo 64-bit; }
tables() { sed -n '/<table/,/<\/table>/p' "$1"; }

run() {  # PROGRAM STATE PAGE LOG
  "$1" -q --state "$2" -o "$3" "$4" 2>/dev/null
}

for order in "$a $b" "$b $a"; do
  set -- $order
  rm -f "$work"/*.state* "$work"/*.html
  run "$1" "$work/reference.state" "$work/reference.html" "$work/first.log"
  run "$1" "$work/reference.state" "$work/reference.html" "$work/second.log"
  run "$1" "$work/crossed.state" "$work/crossed.html" "$work/first.log"
  run "$2" "$work/crossed.state" "$work/crossed.html" "$work/second.log"
  if ! diff <(tables "$work/reference.html") <(tables "$work/crossed.html") >/dev/null; then
    echo "cross_platform_state.sh: a state written by $1 and read by $2 gives other counts" >&2
    diff <(tables "$work/reference.html") <(tables "$work/crossed.html") | head -20 >&2
    exit 1
  fi
  [ "$(tables "$work/crossed.html" | grep -cE '<tr( class="tw-c[0-9]")?>')" -gt 10 ] || { echo "cross_platform_state.sh: no rows" >&2; exit 1; }
  echo "state written by the $(bits "$1") build, read by the $(bits "$2") build: same counts"
done
