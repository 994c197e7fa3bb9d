#!/usr/bin/env bash
# Load: a run over many lines with many distinct error keys completes with
# memory that follows the keys, not the lines, gives the same rows under an
# address-space limit, and its state loads back whole. The log is generated
# into a pipe, so no large file is written.
#
#   tests/load_test.sh BUILD-DIR [LINES] [KEYS]   (default 10000000 1000000)
set -euo pipefail
build=$1
lines=${2:-10000000}
keys=${3:-1000000}
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak() { sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$1"; }
# The rows without their numbers, sorted: rows of equal counts come in the
# order of the tally's buckets, which a reload may change.
# A row may carry its status class (<tr class="tw-c4">).
row='<tr( class="tw-c[0-9]")?><td class="tw-num">'
tables_sum() { grep -E "$row" "$1" | sed -E 's/^<tr( class="tw-c[0-9]")?><td class="tw-num">[0-9]*<\/td>//' | sort | md5sum | cut -d' ' -f1; }
# The rows of the table of all requests, which holds every key (the
# failures' table, first on the page, holds those of 4xx and 5xx again).
rows() { awk '/<caption>All requests/ { on = 1 } on && /<\/section>/ { exit } on' "$1" | grep -oE "$row" | wc -l; }

echo "load: $lines lines, $keys distinct error keys"
"$bin/tarnwell-loggen" --lines "$lines" --error-keys "$keys" |
  "$bin/tarnwell" --timings --top all --state "$work/state" -o "$work/first.html" - 2>"$work/first.err" >"$work/first.out"
cat "$work/first.err" "$work/first.out"
few=$((lines * 2 / 5))
"$bin/tarnwell-loggen" --lines "$few" --error-keys "$keys" |
  "$bin/tarnwell" --timings --top all --no-state -o "$work/few.html" - 2>"$work/few.err" >/dev/null
cat "$work/few.err"

# The same log under an address-space limit (`ulimit -v`, 4 GiB), which
# leaves the texts an arena of 64 MiB that a million keys outgrow: the texts
# beyond it come from the allocator, and the rows must be the same.
(
  ulimit -v 4194304
  "$bin/tarnwell-loggen" --lines "$few" --error-keys "$keys" |
    "$bin/tarnwell" --timings --top all --no-state -o "$work/limited.html" - 2>"$work/limited.err" >/dev/null
)
cat "$work/limited.err"
cmp -s <(grep -E "$row" "$work/few.html") <(grep -E "$row" "$work/limited.html") ||
  { echo "load: the run under an address-space limit gives other rows" >&2; exit 1; }

m_many=$(peak "$work/first.err")
m_few=$(peak "$work/few.err")
echo "peak memory: $m_many MiB for $lines lines, $m_few MiB for $few lines, same $keys keys"
awk -v a="$m_many" -v b="$m_few" 'BEGIN { exit !(a <= b * 1.25) }' ||
  { echo "load: memory grows with the lines, not the keys" >&2; exit 1; }
awk -v a="$m_many" -v k="$keys" 'BEGIN { exit !(a * 1048576 <= k * 1000 + 64 * 1048576) }' ||
  { echo "load: more than 1000 bytes per key" >&2; exit 1; }
[ "$(rows "$work/first.html")" -eq "$keys" ] || { echo "load: $(rows "$work/first.html") rows, not $keys" >&2; exit 1; }

# The state loads back whole: the same log again counts nothing new and
# shows exactly the same tables.
"$bin/tarnwell-loggen" --lines "$lines" --error-keys "$keys" |
  "$bin/tarnwell" --timings --top all --state "$work/state" -o "$work/again.html" - 2>"$work/again.err" >"$work/again.out"
cat "$work/again.err" "$work/again.out"
grep -q ": 0 failures (0 4xx, 0 5xx) and 0 other responses above 200 in 0 requests" "$work/again.out" || { echo "load: the second run counted lines again" >&2; exit 1; }
[ "$(tables_sum "$work/first.html")" = "$(tables_sum "$work/again.html")" ] ||
  { echo "load: the reloaded state gives other counts" >&2; exit 1; }
echo "load: passed"
