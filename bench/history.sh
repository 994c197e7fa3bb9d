#!/usr/bin/env bash
# The history of the failures' cost, end to end (report and state
# written): a first run on a state with --history against one without, in interleaved rounds, as the min and the median
# of the ratio, beside an A/A control; the same on a log of a million
# distinct error keys, with the memory each key adds; and a run that finds
# nothing new, with and without it. docs/performance.md has the figures.
#
#   bench/history.sh [--runs N] [--lines N] [--work DIR]
#
# Pin it to cores of its own: taskset -c 4,5 bench/history.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup history.sh "$@"
keys_log=$work/history-keys-4000000.log
[ -s "$keys_log" ] && [ "$keys_log" -nt "$bin/tarnwell-loggen" ] ||
  "$bin/tarnwell-loggen" --lines 4000000 --error-keys 1000000 >"$keys_log"
cat "$log" "$keys_log" >/dev/null
# A first run: the state made anew each time.
cat >"$work/run-history" <<SCRIPT
#!/bin/sh
rm -f "$work/hstate" "$work/hstate.bak"
exec "$bin/tarnwell" -q --state "$work/hstate" -o "$work/hreport.html" "\$@"
SCRIPT
# A run that finds nothing new, on the state a first run left.
cat >"$work/run-again" <<SCRIPT
#!/bin/sh
exec "$bin/tarnwell" -q --state "$work/astate\$1" -o "$work/areport\$1.html" "$log"
SCRIPT
chmod +x "$work/run-history" "$work/run-again"

echo "== The history, $lines requests, $runs interleaved rounds per pair (min, median of B/A)"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$work/run-history" "$log" -- "$work/run-history" "$log")
printf "%-58s %6s %6s\n" "A/A: without the history / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-history" "$log" -- "$work/run-history" --history "$log")
printf "%-58s %6s %6s   (target: at most 1.25)\n" "--history / without" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-history" "$keys_log" -- "$work/run-history" --history "$keys_log")
printf "%-58s %6s %6s   (target: at most 1.5)\n" "1M keys: --history / without" "$lo" "$mid"
rm -f "$work/astate-on" "$work/astate-off"
"$bin/tarnwell" -q --history --state "$work/astate-on" -o "$work/areport-on.html" "$log"
"$bin/tarnwell" -q --state "$work/astate-off" -o "$work/areport-off.html" "$log"
read -r lo mid < <(pairs "$runs" "$work/run-again" -off -- "$work/run-again" -on)
printf "%-58s %6s %6s   (target: at most 1.05)\n" "nothing new: a state with the history / without" "$lo" "$mid"
echo "state: $(stat -c %s "$work/astate-off") bytes without, $(stat -c %s "$work/astate-on") with the history"
read -r _ off < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-history" "$log")
read -r _ on < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-history" --history "$log")
echo "peak memory: $((off / 1024)) MiB without, $((on / 1024)) MiB with the history" \
  "($(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }')x; target: at most 1.5)"
read -r _ off < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-history" "$keys_log")
read -r _ on < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-history" --history "$keys_log")
echo "1M keys: $((off / 1024)) MiB without, $((on / 1024)) MiB with the history," \
  "$(( (on - off) * 1024 / 1000000 )) bytes a key more (target: at most 200)"
