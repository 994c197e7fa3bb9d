#!/usr/bin/env bash
# What the crawler classes cost end to end (report and state written):
# runs with --crawlers drop, keep and only against one without, on the
# bench log and on one of 200,000 distinct agents (ever new agents: the
# classification's worst case short of a hostile log), in interleaved
# rounds, as the min and the median of the ratio, beside an A/A control;
# then the cost at start of reading and compiling the rules (a run on an
# empty log with --crawlers drop against one without).
#
#   bench/crawlers.sh [--runs N] [--lines N] [--work DIR]
#
# TARNWELL_BENCH_BIN=DIR times the program of another build (its
# tarnwell), on the same logs: the figures before a change.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup crawlers.sh "$@"
program=${TARNWELL_BENCH_BIN:-$bin}/tarnwell
many=$work/agents-200000-$lines.log
[ -s "$many" ] && [ "$many" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$lines" --agents 200000 >"$many"
: >"$work/empty.log"
cat "$log" "$many" >/dev/null
cat >"$work/run-crawlers" <<SCRIPT
#!/bin/sh
rm -f "$work/cstate" "$work/cstate.bak"
exec "$program" -q --top all --state "$work/cstate" -o "$work/creport.html" "\$@"
SCRIPT
chmod +x "$work/run-crawlers"
run=$work/run-crawlers

echo "== Crawler classes, $lines requests, $runs interleaved rounds per pair (min, median of B/A)"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$run" "$log" -- "$run" "$log")
printf "%-58s %6s %6s\n" "A/A: without / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$run" "$log" -- "$run" --crawlers drop "$log")
printf "%-58s %6s %6s   (target: at most 1.2)\n" "--crawlers drop / without" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$run" "$many" -- "$run" --crawlers drop "$many")
printf "%-58s %6s %6s   (target: at most 1.5)\n" "200,000 agents: --crawlers drop / without" "$lo" "$mid"
for mode in keep only; do
  read -r lo mid < <(pairs "$runs" "$run" "$log" -- "$run" --crawlers "$mode" "$log")
  printf "%-58s %6s %6s\n" "--crawlers $mode / without" "$lo" "$mid"
done
read -r without _ < <("$bin/tarnwell-measure" 15 /dev/null -- "$run" "$work/empty.log")
read -r with _ < <("$bin/tarnwell-measure" 15 /dev/null -- "$run" --crawlers drop "$work/empty.log")
echo "start: $(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.1f ms with the rules, %.1f ms without (target: at most 20 more)", a * 1000, b * 1000 }')"
