#!/usr/bin/env bash
# The formats against one another, end to end (report and state written):
# Combined read through --log-format with nginx's default string against
# --format combined; the same requests as JSON lines against the Combined
# log (time per request); and the JSON log against jq, the tool a user
# would reach for. Each pair is timed in interleaved rounds (A, then B) and
# printed as the min and the median of B's time over A's, beside an A/A
# control (the program against itself) that shows the machine's noise.
# Then the line parser alone against its former hand-written self
# (tarnwell-parser-pairs). compare.sh runs it too.
#
#   bench/formats.sh [--runs N] [--lines N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup formats.sh "$@"

combined=$log
json=$work/formats-$lines.json
[ -s "$json" ] && [ "$json" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$lines" --json >"$json"
cat "$combined" "$json" >/dev/null  # from the page cache for every run alike

nginx='$remote_addr - $remote_user [$time_local] "$request" $status $body_bytes_sent "$http_referer" "$http_user_agent"'
# One run from scratch: the state and the page written.
cat >"$work/run-format" <<SCRIPT
#!/bin/sh
rm -f "$work/fstate" "$work/fstate.bak"
exec "$bin/tarnwell" -q --top all --state "$work/fstate" -o "$work/freport.html" "\$@"
SCRIPT
chmod +x "$work/run-format"
cat >"$work/run-jq" <<SCRIPT
#!/bin/sh
jq -r 'select(.status > 200) | "\(.status) \(.uri)"' "\$1" | sort | uniq -c >"$work/jq.out"
SCRIPT
chmod +x "$work/run-jq"

echo "== Formats, $lines requests, $runs interleaved rounds per pair (min, median of B/A)"
printf "%-58s %6s %6s\n" "pair (B / A)" min median
read -r lo mid < <(pairs "$runs" "$work/run-format" --format combined "$combined" -- \
  "$work/run-format" --format combined "$combined")
printf "%-58s %6s %6s\n" "A/A: --format combined / itself" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-format" --format combined "$combined" -- \
  "$work/run-format" --log-format "$nginx" "$combined")
printf "%-58s %6s %6s   (target: at most 1.1)\n" "--log-format nginx default / --format combined" "$lo" "$mid"
read -r lo mid < <(pairs "$runs" "$work/run-format" --format combined "$combined" -- \
  "$work/run-format" --format json "$json")
printf "%-58s %6s %6s   (target: at most 2)\n" "JSON lines / the same requests in Combined" "$lo" "$mid"
jq_rounds=$(( runs < 3 ? runs : 3 ))
read -r lo mid < <(pairs "$jq_rounds" "$work/run-format" --format json "$json" -- "$work/run-jq" "$json")
printf "%-58s %6s %6s   (target: at least 10)\n" "jq | sort | uniq -c / tarnwell, on the JSON log" "$lo" "$mid"
# Both must have counted the same: the rows of one against the keys of the other.
rows=$("$bin/tarnwell" --no-state --top all -o "$work/freport.html" --format json "$json" 2>&1 |
  sed -n 's/.*, \([0-9,]*\) status and URL rows.*/\1/p' | tr -d ,)
echo "error keys: jq $(wc -l <"$work/jq.out"), tarnwell $rows"
echo
echo "== The line parser alone, on the Combined log in memory"
"$bin/tarnwell-parser-pairs" "$combined" "$(( runs * 2 + 1 ))"
