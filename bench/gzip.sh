#!/usr/bin/env bash
# A gzip log's cost, end to end: a run over one .gz of the log (no state)
# against `zcat | wc -l` of it, in interleaved rounds, as the min and the
# median of the ratio, beside an A/A control, with the inflater the build
# chose (`tarnwell --version`). compare.sh runs it too.
#
#   bench/gzip.sh [--runs N] [--lines N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup gzip.sh "$@"
log=$work/formats-$lines.log
[ -s "$log" ] && [ "$log" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$lines" >"$log"
gz=$work/gzip-$lines.log.gz
[ -s "$gz" ] && [ "$gz" -nt "$log" ] || gzip -c "$log" >"$gz"
cat "$gz" >/dev/null
cat >"$work/run-gzip" <<SCRIPT
#!/bin/sh
exec "$bin/tarnwell" -q --no-state -o "$work/greport.html" "$gz"
SCRIPT
cat >"$work/run-zcat" <<SCRIPT
#!/bin/sh
zcat "$gz" | wc -l >/dev/null
SCRIPT
chmod +x "$work/run-gzip" "$work/run-zcat"

echo "== gzip, $lines requests in one .gz, $runs interleaved rounds per pair (min, median of B/A); inflater: $("$bin/tarnwell" --version | sed -n 's/^gzip inflater: //p')"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$work/run-gzip" -- "$work/run-gzip")
printf "%-58s %6s %6s\n" "A/A: tarnwell on the .gz / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-zcat" -- "$work/run-gzip")
printf "%-58s %6s %6s   (target: at most 0.25, 4x faster)\n" "tarnwell on the .gz / zcat | wc -l" "$lo" "$mid"
