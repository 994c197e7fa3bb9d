#!/usr/bin/env bash
# A gzip log's cost, end to end: a run over one .gz of the log (no state)
# against `zcat | wc -l` of it, in interleaved rounds, as the min and the
# median of the ratio, beside an A/A control, with the inflater the build
# chose (`tarnwell --version`); then a first run over 30 rotated .gz logs
# against `zcat | wc -l` of them. compare.sh runs it too.
#
#   bench/gzip.sh [--runs N] [--lines N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup gzip.sh "$@"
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

# A new user's first run: a month of daily rotated .gz logs, 200,000
# lines each by default (a tenth of --lines), each day's lines its own
# (one generated log of 30 days, cut into days), from no state (which it
# then writes), 4 parsing threads, against zcat | wc -l of them.
slice=$((lines / 10))
days=()
for d in $(seq -w 1 30); do days+=("$work/rotated-$slice-$d.log.gz"); done
if [ ! -s "${days[29]}" ] || [ "$bin/tarnwell-loggen" -nt "${days[29]}" ]; then
  "$bin/tarnwell-loggen" --lines $((slice * 30)) | split -l "$slice" -a 2 --numeric-suffixes=1 \
    --filter="gzip -c >$work/rotated-$slice-\$FILE.log.gz" - ""
fi
cat "${days[@]}" >/dev/null
cat >"$work/run-rotated" <<SCRIPT
#!/bin/sh
rm -f "$work/rstate" "$work/rstate.bak"
exec "$bin/tarnwell" -q --threads 4 --state "$work/rstate" -o "$work/rreport.html" ${days[*]}
SCRIPT
cat >"$work/run-rotated-zcat" <<SCRIPT
#!/bin/sh
zcat ${days[*]} | wc -l >/dev/null
SCRIPT
chmod +x "$work/run-rotated" "$work/run-rotated-zcat"
echo "== 30 rotated .gz logs of $slice lines, first run (from no state), 4 threads, $runs interleaved rounds"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$work/run-rotated" -- "$work/run-rotated")
printf "%-58s %6s %6s\n" "A/A: tarnwell on the 30 logs / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-rotated-zcat" -- "$work/run-rotated")
printf "%-58s %6s %6s   (target: at most 0.3)\n" "tarnwell on the 30 logs / zcat | wc -l of them" "$lo" "$mid"

# The same first run reading one input at a time, against the run above,
# which reads the next one ahead.
sed 's/ -q / -q --read-ahead 0 /' "$work/run-rotated" >"$work/run-rotated-one-at-a-time"
chmod +x "$work/run-rotated-one-at-a-time"
read -r lo mid < <(pairs "$runs" "$work/run-rotated-one-at-a-time" -- "$work/run-rotated")
printf "%-58s %6s %6s\n" "read ahead / one at a time, the 30 logs" "$lo" "$mid"
