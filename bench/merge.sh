#!/usr/bin/env bash
# The merge's cost (--merge), end to end, in interleaved pairs with an A/A
# control beside them, as the min and the median of each time and of the
# ratio B/A:
#
#  - a fleet: 100 servers' states of 10,000 error keys each, keys of their
#    own (1M keys in all), merged into one page and state, against one first
#    run over a log of 1M distinct error keys (the 100 servers' logs as one);
#  - pieces at once: a log split into 8 pieces counted by 8 processes at
#    once (GNU parallel, `-s -` per piece) and merged, against one run over
#    the whole log on one thread (-j 1); the two tables must hold the same
#    rows;
#  - both pairs with every row on the page (--top all) and, as a user runs
#    them, with the default --top;
#  - the merge's growth: 10, 30 and 100 of those states (keys grow), and 100
#    states of the same 10,000 keys from logs of 5 times the requests
#    (requests grow, keys do not), with the bytes of state per key and the
#    merge's peak memory.
#
#   bench/merge.sh [--runs N] [--lines N] [--cores LIST] [--build DIR] [--work DIR] [--pieces-only]
#
# --lines is the whole log of the pieces (default 4,000,000 requests);
# --cores the CPUs every timed command is pinned to with taskset (default
# 6-13, eight of them); --build a Release build (default build-rel, made
# when it is not there); --pieces-only times the pieces alone, as on a
# longer log, where the fixed costs of a run weigh less. Needs GNU parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
lines=4000000
cores=6-13
build=build-rel
work=build-bench/merge
pieces_only=no
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --pieces-only) pieces_only=yes; shift ;;
    *) echo "usage: bench/merge.sh [--runs N] [--lines N] [--cores LIST] [--build DIR] [--work DIR] [--pieces-only]" >&2; exit 2 ;;
  esac
done
command -v parallel >/dev/null || { echo "merge.sh: GNU parallel is needed (apt-get install parallel)" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_BENCH=ON >/dev/null
cmake --build "$build" -j 3 --target tarnwell tarnwell_plugin tarnwell-loggen tarnwell-measure >/dev/null
bin=$(cd "$build/bin" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
pin="taskset -c $cores"
servers=100
keys=10000

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
least() { sort -g | head -1 | awk '{ printf "%.3f", $1 }'; }
seconds() { "$bin/tarnwell-measure" 1 /dev/null -- $pin "$@" | awk '{ print $1 }'; }

# Interleaved rounds of A and B: prints "min-A median-A min-B median-B
# min-ratio median-ratio", the ratio B/A.
pairs() {  # "A..." "B..." (each one word list)
  local ta tb at=() bt=() r=()
  for _ in $(seq "$runs"); do
    ta=$(seconds $1)
    tb=$(seconds $2)
    at+=("$ta") bt+=("$tb")
    r+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.4f", b / a }')")
  done
  echo "$(printf '%s\n' "${at[@]}" | least) $(printf '%s\n' "${at[@]}" | median)" \
    "$(printf '%s\n' "${bt[@]}" | least) $(printf '%s\n' "${bt[@]}" | median)" \
    "$(printf '%s\n' "${r[@]}" | least) $(printf '%s\n' "${r[@]}" | median)"
}
row() {  # LABEL min-A med-A min-B med-B min-r med-r [NOTE]
  printf "%-44s %7s %7s  %7s %7s  %6s %6s  %s\n" "$@"
}
header() {
  printf "%-44s %15s  %15s  %13s\n" "pair (B / A)" "A min, median s" "B min, median s" "B/A min, med"
}
peak_kib() { "$bin/tarnwell-measure" 1 /dev/null -- "$@" | awk '{ print $2 }'; }

# Server i's counts from a first run over its own log, made as it is read:
# 10,000 keys, LINES-PER-KEY requests each; with 4, every request above 200
# is one of the keys, and the keys are the server's own (the generator's
# keys are the same for every seed, so each server's are renamed into a
# folder of its own); with more, every server has the same keys.
make_states() {  # FOLDER LINES-PER-KEY
  local i
  mkdir -p "$work/$1"
  rm -f "$work/$1"/*
  for i in $(seq "$servers"); do
    "$bin/tarnwell-loggen" --classic --lines $((keys * $2)) --error-keys "$keys" --seed "$i" |
      { if [ "$2" = 4 ]; then sed "s#/missing/#/missing/s$i-#"; else cat; fi; } |
      "$bin/tarnwell" -q -j 1 --top all --host-name "web$i" -s "$work/$1/web$i.state" -o /dev/null -
  done
  rm -f "$work/$1"/*.lock "$work/$1"/*.bak
}

echo "Machine: $(nproc) cores, pinned to $cores; $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "Rounds per pair: $runs (interleaved)"
echo

# A timed command as a script in the work folder, called with the rows
# per table on the page first ("all", or "default" for the default --top),
# which its body (on standard input) gives the program as $rows.
timed_script() {  # NAME
  { printf '%s\n' '#!/bin/sh' 'set -e' 'top=$1' 'shift' \
      'rows="--top $top"' '[ "$top" = default ] && rows='; cat; } >"$work/$1"
  chmod +x "$work/$1"
}

fleet() {
# == A fleet of 100 servers
make_states fleet 4
make_states same 20
whole=$work/keys-1m.log
[ -s "$whole" ] && [ "$whole" -nt "$bin/tarnwell-loggen" ] ||
  "$bin/tarnwell-loggen" --classic --lines $((servers * keys * 4)) --error-keys $((servers * keys)) >"$whole"
cat "$whole" >/dev/null
timed_script run-first <<SCRIPT
rm -f "$work/first.state" "$work/first.state.bak"
exec "$bin/tarnwell" -q -s "$work/first.state" -o "$work/first.html" \$rows "\$@"
SCRIPT
# Its first argument after the rows is the folder of states.
timed_script run-merge <<SCRIPT
d=\$1
shift
rm -f "$work/merged.state" "$work/merged.state.bak"
exec "$bin/tarnwell" -q --merge -s "$work/merged.state" -o "$work/merged.html" \$rows "\$@" "$work/\$d"/*.state
SCRIPT
"$work/run-merge" all fleet --csv "$work/merged.csv"
merged_rows=$(grep -c '^"All requests"' "$work/merged.csv")
merged_bytes=$(stat -c %s "$work/merged.state")
"$work/run-first" all --csv "$work/first.csv" "$whole"
first_rows=$(grep -c '^"All requests"' "$work/first.csv")
echo "== $servers servers' states of $keys keys each, merged (page and state written)"
echo "rows of the table of all requests: merged $merged_rows, the one run $first_rows"
# Each server's log reaches nearly all of its keys: a merge of far fewer
# would time another question.
[ "$merged_rows" -ge $((servers * keys * 95 / 100)) ] ||
  { echo "merge.sh: the merged table has $merged_rows rows, not about $((servers * keys))" >&2; exit 1; }
header
for top in all default; do
  echo "-- --top $top"
  row "A/A: one first run over 1M keys / itself" $(pairs "$work/run-first $top $whole" "$work/run-first $top $whole")
  row "merge of 100 states / one first run, 1M keys" $(pairs "$work/run-first $top $whole" "$work/run-merge $top fleet") "(target: at most 1)"
done
echo
}
[ "$pieces_only" = yes ] || fleet

# == Pieces at once
log=$work/whole-$lines.log
[ -s "$log" ] && [ "$log" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$lines" >"$log"
cat "$log" >/dev/null
timed_script run-one <<SCRIPT
rm -f "$work/one.state" "$work/one.state.bak"
exec "$bin/tarnwell" -q -j 1 -s "$work/one.state" -o "$work/one.html" \$rows "\$@" "$log"
SCRIPT
# Eight pieces cut at line ends, one per job, each counted on one thread;
# then the merge.
timed_script run-pieces <<SCRIPT
rm -rf "$work/pieces"
mkdir "$work/pieces"
parallel --pipepart -a "$log" --block -1 -j 8 \
  '"$bin/tarnwell" -q -j 1 --top all -s - --host-name piece{#} - > "$work/pieces/piece{#}.state"'
exec "$bin/tarnwell" -q --merge -s "$work/pieces.state" -o "$work/pieces.html" \$rows "\$@" "$work/pieces"/*.state
SCRIPT
$pin "$work/run-one" all --csv "$work/one.csv"
$pin "$work/run-pieces" all --csv "$work/pieces.csv"
pieces=$(ls "$work/pieces" | wc -l)
if cmp -s <(sort "$work/one.csv") <(sort "$work/pieces.csv"); then same="the same rows"; else
  echo "merge.sh: the pieces' merged rows differ from the one run's ($work/one.csv, $work/pieces.csv)" >&2
  exit 1
fi
echo "== $lines requests: $pieces pieces at once and merged, against one run with -j 1"
echo "tables (--csv, rows sorted): $same ($(($(wc -l <"$work/one.csv") - 1)) rows)"
header
for top in all default; do
  echo "-- --top $top"
  row "A/A: one run, -j 1 / itself" $(pairs "$work/run-one $top" "$work/run-one $top")
  row "8 pieces at once + merge / one run, -j 1" $(pairs "$work/run-one $top" "$work/run-pieces $top") "(target: at most 0.33)"
done
echo

[ "$pieces_only" = no ] || exit 0

# == What a merge's cost grows with
echo "== The merge's growth (median of $runs)"
printf "%-44s %8s %9s %10s %10s\n" states "keys" "time s" "ns per key" "peak MiB"
for n in 10 30 100; do
  mkdir -p "$work/fleet-$n"
  rm -f "$work/fleet-$n"/*
  ls "$work/fleet"/*.state | sort -V | head -"$n" | xargs -I{} ln -s {} "$work/fleet-$n/"
  ts=()
  for _ in $(seq "$runs"); do ts+=("$(seconds "$work/run-merge" all "fleet-$n")"); done
  t=$(printf '%s\n' "${ts[@]}" | median)
  k=$((n * keys))
  printf "%-44s %8s %9s %10.0f %10.1f\n" "$n, keys of their own" "$k" "$t" \
    "$(awk -v t="$t" -v k="$k" 'BEGIN { print t * 1e9 / k }')" "$(awk -v m="$(peak_kib "$work/run-merge" all "fleet-$n")" 'BEGIN { print m / 1024 }')"
done
ts=()
for _ in $(seq "$runs"); do ts+=("$(seconds "$work/run-merge" all same)"); done
t=$(printf '%s\n' "${ts[@]}" | median)
printf "%-44s %8s %9s %10s %10.1f\n" "100, the same keys, 5x the requests" "$keys" "$t" "-" \
  "$(awk -v m="$(peak_kib "$work/run-merge" all same)" 'BEGIN { print m / 1024 }')"
echo "state per server (10k keys): $(stat -c %s "$work/fleet/web1.state") bytes; merged state ($merged_rows keys): $merged_bytes bytes"
echo "bytes of state per key: $(awk -v s="$merged_bytes" -v k="$merged_rows" 'BEGIN { printf "%.1f", s / k }')"
echo "one run, -j 1, per request: $(awk -v t="$(seconds "$work/run-one" all)" -v n="$lines" 'BEGIN { printf "%.0f ns", t * 1e9 / n }')"
echo "peak memory: one first run over 1M keys $(($(peak_kib "$work/run-first" all "$whole") / 1024)) MiB, merge of 100 states $(($(peak_kib "$work/run-merge" all fleet) / 1024)) MiB"
