#!/usr/bin/env bash
# report.sh as a user runs it from a folder of their own: relative paths
# are that folder's, -o and -s choose the page and the state, a valued
# option's value is not taken for a log, and the path it prints is the
# page it wrote.
#   tests/report_test.sh TARNWELL
set -euo pipefail
program=$1
checkout=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
line() { printf '10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] "GET %s HTTP/1.1" %s 12 "-" "agent/1"\n' "$1" "$2"; }
{ line /a 404; line /a 404; line /b 500; line /c 200; } >access.log
status=0
fail() { echo "report_test: $*" >&2; status=1; }
report() { TARNWELL_PROGRAM=$program "$checkout/report.sh" "$@"; }

out=$(report -q -o rel.html -s rel.state --top 5 access.log)
[ -f "$work/rel.html" ] && [ -f "$work/rel.state" ] || fail "-o rel.html -s rel.state did not write into the user's folder"
[ ! -e "$checkout/rel.html" ] && [ ! -e "$checkout/out/rel.html" ] || fail "a relative page went into the checkout"
[ ! -e "$work/5" ] || fail "the value of --top was taken for a log"
grep -q "^Open $work/rel.html in a browser.$" <<<"$out" || fail "printed '$out', not the page written"
grep -q '/a' rel.html || fail "the page lacks the log's URL"

mkdir sub
out=$(report -q access.log --output="$work/sub/abs.html" --state=sub/abs.state)
[ -f sub/abs.html ] && [ -f sub/abs.state ] || fail "--output=/abs and --state=rel were not written where named"
grep -q "^Open $work/sub/abs.html in a browser.$" <<<"$out" || fail "printed '$out' for an absolute page"

out=$(report -q -s piped.state -o - access.log)
grep -q '<!DOCTYPE html>' <<<"$out" || fail "-o - did not write the page to standard output"
grep -q '^Open ' <<<"$out" && fail "-o - still printed a path to open"

[ $status -eq 0 ] && echo "report.sh writes where the user says and prints the page it wrote"
exit $status
