#!/usr/bin/env bash
# The referrer plug-in's and the crawler classes' cost, end to end (report
# and state written): a run with --referrers, and one with --crawlers drop,
# against one without, in interleaved rounds, as the
# min and the median of the ratio, beside an A/A control, and the peak
# memory of each. compare.sh runs it too.
#
#   bench/plugins.sh [--runs N] [--lines N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup plugins.sh "$@"
cat "$log" >/dev/null
cat >"$work/run-plugins" <<SCRIPT
#!/bin/sh
rm -f "$work/pstate" "$work/pstate.bak"
exec "$bin/tarnwell" -q --top all --state "$work/pstate" -o "$work/preport.html" "\$@"
SCRIPT
chmod +x "$work/run-plugins"

echo "== Plug-ins, $lines requests, $runs interleaved rounds per pair (min, median of B/A)"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$work/run-plugins" "$log" -- "$work/run-plugins" "$log")
printf "%-58s %6s %6s\n" "A/A: the error table alone / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-plugins" "$log" -- "$work/run-plugins" --referrers "$log")
printf "%-58s %6s %6s   (target: at most 1.5)\n" "with --referrers / without, every row (--top all)" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-plugins" --top 1000 "$log" -- "$work/run-plugins" --top 1000 --referrers "$log")
printf "%-58s %6s %6s   (target: at most 1.5)\n" "with --referrers / without, the default --top 1000" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-plugins" "$log" -- "$work/run-plugins" --crawlers drop "$log")
printf "%-58s %6s %6s   (target: at most 1.2)\n" "with --crawlers drop / without" "$lo" "$mid"
read -r _ without < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-plugins" "$log")
read -r _ with < <("$bin/tarnwell-measure" "$runs" /dev/null -- "$work/run-plugins" --referrers "$log")
echo "peak memory: $((without / 1024)) MiB without, $((with / 1024)) MiB with --referrers ($(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", a / b }')x; target: at most 2)"
