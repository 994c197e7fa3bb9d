#!/usr/bin/env bash
# The end-to-end comparison: the program (report and state written) against
# the one-line awk count a user would write instead, and against `wc -l`,
# the time to read the file and split it into lines. Then the program alone
# at growing sizes (time per line should stay flat), and on a log of one
# million distinct error keys (memory per key). Also prints what the
# plug-in's own calls cost on the log with this host's reading, parsing and
# file writing taken away (tarnwell-floor).
#
# Then a log of six million lines with a million distinct error keys in
# random order, where the tally's lookups wait on memory; the same two logs
# under each memory allocator, with and without large pages; and what a run
# costs when little is new: nothing new on the plain and the compressed log,
# and a job of 30 rotated .gz logs with a live log that grew. Last, the
# formats (bench/formats.sh): --log-format, JSON lines and jq; the plug-ins
# (bench/plugins.sh): the referrer table and the crawler classes; and one
# gzip log against zcat (bench/gzip.sh); and the pairs against mawk with
# their A/A control (bench/mawk.sh).
#
#   bench/compare.sh [--runs N] [--lines N] [--work DIR]
#
# Needs mawk; also times goaccess (with only its not-found panel) when it
# is installed, and jemalloc and tcmalloc when their libraries are. Prints
# medians of N runs (default 5) and peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
lines=2000000
work=build-bench/compare
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "usage: bench/compare.sh [--runs N] [--lines N] [--work DIR]" >&2; exit 2 ;;
  esac
done
command -v mawk >/dev/null || { echo "compare.sh: mawk is needed (apt-get install mawk)" >&2; exit 1; }

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
# The same program with the C library's allocator, for the allocators'
# comparison (others are put in front of it with LD_PRELOAD).
cmake -S . -B build-bench-system -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_ALLOCATOR=system >/dev/null
cmake --build build-bench-system -j "$(nproc 2>/dev/null || echo 2)" --target tarnwell tarnwell_plugin >/dev/null
bin=build-bench/bin
mkdir -p "$work"

# The same question in awk: hits per status and URL for statuses above 200.
awk_count='$9>200{c[$9"\t"$7]++} END{for(k in c) print c[k]"\t"k}'

measure() {  # OUTPUT -- COMMAND...: prints "seconds KiB"
  "$bin/tarnwell-measure" "$runs" "$@"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Two commands timed in pairs, a run of one then a run of the other in each
# of the N rounds, so that both meet the same moments of a busy machine
# (one after the other, a drift of the machine's load shows up as a ratio):
# prints "seconds-A KiB-A seconds-B KiB-B", the median times and the
# largest peaks. Each command is one word list (no spaces in paths).
paired() {  # "COMMAND A" "COMMAND B"
  local times_a=() times_b=() peak_a=0 peak_b=0 t m round
  for round in $(seq "$runs"); do
    read -r t m < <("$bin/tarnwell-measure" 1 /dev/null -- $1)
    times_a+=("$t")
    [ "$m" -gt "$peak_a" ] && peak_a=$m
    read -r t m < <("$bin/tarnwell-measure" 1 /dev/null -- $2)
    times_b+=("$t")
    [ "$m" -gt "$peak_b" ] && peak_b=$m
  done
  echo "$(median "${times_a[@]}") $peak_a $(median "${times_b[@]}") $peak_b"
}

# A run from scratch on the log it is given, the state and the page written;
# run-tarnwell-system is the same with the C library's allocator.
for build in "$bin" build-bench-system/bin; do
  runner="$work/run-tarnwell"
  [ "$build" = "$bin" ] || runner="$work/run-tarnwell-system"
  cat >"$runner" <<SCRIPT
#!/bin/sh
rm -f "$work/state" "$work/state.bak"
exec "$build/tarnwell" -q --top all --state "$work/state" -o "$work/report.html" "\$@"
SCRIPT
  chmod +x "$runner"
done
tarnwell_cmd() { echo "$work/run-tarnwell" "$1"; }
# The awk count, its output kept for the number of keys.
cat >"$work/run-mawk" <<SCRIPT
#!/bin/sh
exec mawk '$awk_count' "\$@" >"$work/awk.out"
SCRIPT
chmod +x "$work/run-mawk"

log_of() {  # LINES [GENERATOR OPTION...]: makes the log once, prints its path
  local n=$1
  shift
  local name="access-$n" o
  for o in "$@"; do
    case "$o" in --error-keys) name+="-keys" ;; --*) name+="-${o#--}" ;; *) name+="$o" ;; esac
  done
  local path="$work/$name.log"
  # Made again when the generator is newer than the log it made.
  [ -s "$path" ] && [ "$path" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines "$n" "$@" >"$path"
  echo "$path"
}

# goaccess with every panel but the one of requests not found: the nearest
# it comes to the question (it counts 404s only).
goaccess_panels=()
for panel in VISITORS REQUESTS REQUESTS_STATIC HOSTS OS BROWSERS VISIT_TIMES VIRTUAL_HOSTS REFERRERS \
  REFERRING_SITES KEYPHRASES STATUS_CODES REMOTE_USER CACHE_STATUS GEO_LOCATION MIME_TYPE TLS_TYPE; do
  goaccess_panels+=(--ignore-panel="$panel")
done
# It reads some 80,000 lines a second here, so it is timed once, and its
# progress on the terminal is dropped.
goaccess_time() {  # LOG: prints "seconds KiB"
  "$bin/tarnwell-measure" 1 /dev/null -- sh -c 'exec "$@" 2>/dev/null' goaccess goaccess "$1" --log-format=COMBINED \
    "${goaccess_panels[@]}" -o "$work/goaccess.html"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), $(uname -sr)"
echo "Runs per figure: $runs (median time, peak memory)"
echo

log=$(log_of "$lines")
size=$(stat -c %s "$log")
echo "== $lines Combined lines ($(awk -v s="$size" 'BEGIN { printf "%.0f MB", s / 1e6 }'))"
cat "$log" >/dev/null  # from the page cache for every tool alike
read -r t_tw m_tw t_awk m_awk < <(paired "$(tarnwell_cmd "$log")" "$work/run-mawk $log")
read -r t_wc m_wc < <(measure /dev/null -- wc -l "$log")
printf "%-28s %9s %10s\n" tool "time s" "peak MiB"
printf "%-28s %9.3f %10.1f\n" "tarnwell (report + state)" "$t_tw" "$(ratio "$m_tw" 1024)"
printf "%-28s %9.3f %10.1f\n" "mawk count" "$t_awk" "$(ratio "$m_awk" 1024)"
printf "%-28s %9.3f %10.1f\n" "wc -l" "$t_wc" "$(ratio "$m_wc" 1024)"
if command -v goaccess >/dev/null; then
  read -r t_ga m_ga < <(goaccess_time "$log")
  printf "%-28s %9.3f %10.1f\n" "goaccess, not-found panel" "$t_ga" "$(ratio "$m_ga" 1024)"
  echo "goaccess time / tarnwell time:  $(ratio "$t_ga" "$t_tw")"
fi
echo "mawk time / tarnwell time:      $(ratio "$t_awk" "$t_tw")   (target: at least 4)"
echo "tarnwell memory / mawk memory:  $(ratio "$m_tw" "$m_awk")   (target: at most 3.3)"
echo "tarnwell time / wc -l time:     $(ratio "$t_tw" "$t_wc")   (target: at most 3 with 4 or more cores)"
# The plug-in's own calls on this log, fed from memory with nothing else
# running, and the memory it holds at the report: with this host's String,
# table writer and allocator, so the host's share of those is in them.
floor=$("$bin/tarnwell-floor" "$log" "$runs")
t_floor=$(sed -n 's/^total \([0-9.]*\) s$/\1/p' <<<"$floor")
h_floor=$(sed -n 's/^memory at the report \([0-9.]*\) MiB$/\1/p' <<<"$floor")
echo "the plug-in's own calls:        $t_floor s, memory at the report $h_floor MiB ($(sed -n 's/^counting/counting/p' <<<"$floor"))"
echo "  mawk / plug-in's calls $(ratio "$t_awk" "$t_floor"), their memory / mawk memory $(ratio "$(awk -v h="$h_floor" 'BEGIN { print h * 1024 }')" "$m_awk"), plug-in's calls / wc -l $(ratio "$t_floor" "$t_wc")"
# The two must agree on what they counted.
awk_keys=$(wc -l <"$work/awk.out")
echo "distinct error keys: mawk $awk_keys"
echo

echo "== Growth with the number of lines"
printf "%-10s %9s %10s %12s\n" lines "time s" "peak MiB" "ns per line"
for n in 1000000 2000000 4000000; do
  l=$(log_of "$n")
  cat "$l" >/dev/null
  read -r t m < <(measure /dev/null -- $(tarnwell_cmd "$l"))
  printf "%-10s %9.3f %10.1f %12.1f\n" "$n" "$t" "$(ratio "$m" 1024)" "$(awk -v t="$t" -v n="$n" 'BEGIN { print t * 1e9 / n }')"
done
echo

echo "== One million distinct error keys (4 million lines)"
one=$(log_of 4000000 --error-keys 1)
million=$(log_of 4000000 --error-keys 1000000)
cat "$one" "$million" >/dev/null
read -r t1 m1 < <(measure /dev/null -- $(tarnwell_cmd "$one"))
read -r tk mk < <(measure /dev/null -- $(tarnwell_cmd "$million"))
read -r ta ma < <(measure /dev/null -- "$work/run-mawk" "$million")
echo "tarnwell, 1 key:        $t1 s, $(ratio "$m1" 1024) MiB"
echo "tarnwell, 1M keys:      $tk s, $(ratio "$mk" 1024) MiB"
echo "mawk count, 1M keys:    $ta s, $(ratio "$ma" 1024) MiB"
echo "memory per key:         tarnwell $(ratio "$(( (mk - m1) * 1024 ))" 1000000) bytes, mawk $(ratio "$(( ma * 1024 ))" 1000000) bytes (all of its memory)"
rm -f "$work/state"
phases=$("$bin/tarnwell" -q --top all --timings --state "$work/state" -o "$work/report.html" "$million" 2>&1 >/dev/null | sed 's/^tarnwell: timings: //')
echo "tarnwell phases:        $phases"
save=$(sed -n 's/.*saving the state \([0-9.]*\) s.*/\1/p' <<<"$phases")
report=$(sed -n 's/.*writing the report \([0-9.]*\) s.*/\1/p' <<<"$phases")
# The state file goes to the disk while the report is written; what is left
# of it afterwards is its own phase.
synced=$(sed -n 's/.*finishing the state file \([0-9.]*\) s.*/\1/p' <<<"$phases")
echo "report + state written: $(awk -v a="$save" -v b="$report" -v c="$synced" 'BEGIN { printf "%.3f", a + b + c }') s; mawk's count: $ta s   (target: less)"
rm -f "$work/state" "$work/state.bak"
echo

echo "== One million distinct error keys in random order (6 million lines)"
# Each round through the keys in an order of its own: the lookups of a
# tally this large wait on memory, which the log above, in key order, hides.
shuffled=$(log_of 6000000 --error-keys 1000000 --shuffled)
cat "$shuffled" >/dev/null
read -r ts ms tas mas < <(paired "$(tarnwell_cmd "$shuffled")" "$work/run-mawk $shuffled")
shuffled_keys=$(wc -l <"$work/awk.out")
echo "tarnwell:               $ts s, $(ratio "$ms" 1024) MiB"
echo "mawk count:             $tas s, $(ratio "$mas" 1024) MiB ($shuffled_keys distinct error keys)"
if command -v goaccess >/dev/null; then
  read -r tgs mgs < <(goaccess_time "$shuffled")
  echo "goaccess, not-found panel: $tgs s, $(ratio "$mgs" 1024) MiB; goaccess / tarnwell: $(ratio "$tgs" "$ts")"
fi
echo "mawk time / tarnwell time:      $(ratio "$tas" "$ts")   (target: at least 2.5)"
echo "tarnwell bytes per key:         $(ratio "$(( (ms - m1) * 1024 ))" "$shuffled_keys")   (peak less the peak of one key; target: at most 400)"
echo

echo "== Memory allocators and large pages"
# The program as built (mimalloc, small pages), with large pages asked
# for (mimalloc's and the texts' arena's past 32 MiB), and the same program
# with the C library's allocator, with others put in front of it. Bytes
# per key: the peak less the peak of the one-key log under the same
# allocator.
libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
configs=("mimalloc, as built|$work/run-tarnwell"
  "mimalloc, large pages|env MIMALLOC_LARGE_OS_PAGES=1 $work/run-tarnwell"
  "glibc|$work/run-tarnwell-system"
  "glibc, huge pages (hugetlb=1)|env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 $work/run-tarnwell-system")
[ -e "$libdir/libjemalloc.so.2" ] && configs+=("jemalloc|env LD_PRELOAD=$libdir/libjemalloc.so.2 $work/run-tarnwell-system"
  "jemalloc, thp:always|env LD_PRELOAD=$libdir/libjemalloc.so.2 MALLOC_CONF=thp:always $work/run-tarnwell-system")
[ -e "$libdir/libtcmalloc_minimal.so.4" ] && configs+=("tcmalloc|env LD_PRELOAD=$libdir/libtcmalloc_minimal.so.4 $work/run-tarnwell-system")
printf "%-32s %25s %25s\n" "" "$lines lines, $awk_keys keys" "6M lines, $shuffled_keys keys"
printf "%-32s %8s %8s %8s %8s %8s %8s\n" allocator "time s" "MiB" "B/key" "time s" "MiB" "B/key"
for config in "${configs[@]}"; do
  name=${config%%|*}
  run=${config#*|}
  read -r _ base < <(measure /dev/null -- $run "$one")
  read -r ta2 ma2 < <(measure /dev/null -- $run "$log")
  read -r tb2 mb2 < <(measure /dev/null -- $run "$shuffled")
  printf "%-32s %8.3f %8.1f %8.0f %8.3f %8.1f %8.0f\n" "$name" "$ta2" "$(ratio "$ma2" 1024)" \
    "$(ratio "$(( (ma2 - base) * 1024 ))" "$awk_keys")" "$tb2" "$(ratio "$mb2" 1024)" \
    "$(ratio "$(( (mb2 - base) * 1024 ))" "$shuffled_keys")"
done
echo "(mawk on the same logs: $t_awk s, $(ratio "$m_awk" 1024) MiB; $tas s, $(ratio "$mas" 1024) MiB)"
rm -f "$work/state" "$work/state.bak"
echo

echo "== What a run costs when little is new"
# A run from a given state, which is put back first (linked: a run replaces
# the state by a new file, so the old one stays), so that every repetition
# finds the same new lines.
cat >"$work/run-from" <<SCRIPT
#!/bin/sh
ln -f "\$1" "$work/inc.state"
shift
exec "$bin/tarnwell" -q --top all --state "$work/inc.state" -o "$work/inc.html" "\$@"
SCRIPT
chmod +x "$work/run-from"
input_read() {  # STATE LOG...: bytes of input and bytes in all that one run read
  [ "$1" = "$work/inc.state" ] || ln -f "$1" "$work/inc.state"
  shift
  "$bin/tarnwell" -q --top all --timings --state "$work/inc.state" -o "$work/inc.html" "$@" 2>&1 >/dev/null |
    sed -n 's/.*; \([0-9]*\) bytes of input read, \([0-9]*\) bytes read in all$/\1 \2/p'
}
gz="$log.gz"
[ -s "$gz" ] && [ "$gz" -nt "$log" ] || gzip -1 -c "$log" >"$gz"
for input in "$log" "$gz"; do
  rm -f "$work/inc.state"*
  read -r t_first _ < <(measure /dev/null -- $(tarnwell_cmd "$input"))
  "$bin/tarnwell" -q --top all --state "$work/inc.state" -o "$work/inc.html" "$input"
  # A run that finds nothing new changes nothing, so each repetition is one.
  read -r t_none _ < <(measure /dev/null -- "$bin/tarnwell" -q --top all --state "$work/inc.state" -o "$work/inc.html" "$input")
  read -r in_bytes all_bytes < <(input_read "$work/inc.state" "$input")
  echo "$(basename "$input"): first run $t_first s, nothing new $t_none s ($in_bytes bytes of the log read, $all_bytes in all)"
  echo "  nothing new / first run:      $(ratio "$t_none" "$t_first")   (target: at most 0.05; under 1 MB of the log read)"
done

# Thirty rotated daily logs and the live one, which grew by 1,000 lines.
days=()
for d in $(seq 1 30); do
  day="$work/day$d.log.gz"
  [ -s "$day" ] && [ "$day" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines 200000 --seed "$d" | gzip -1 >"$day"
  days+=("$day")
done
"$bin/tarnwell-loggen" --lines 200000 --seed 99 >"$work/live.log"
rm -f "$work/inc.state"*
"$bin/tarnwell" -q --top all --state "$work/inc.state" -o "$work/inc.html" "${days[@]}" "$work/live.log"
ln -f "$work/inc.state" "$work/days.state"
"$bin/tarnwell-loggen" --lines 1000 --seed 100 >>"$work/live.log"
read -r t_day _ < <(measure /dev/null -- "$work/run-from" "$work/days.state" "${days[@]}" "$work/live.log")
read -r t_zcat _ < <(measure /dev/null -- sh -c 'zcat "$@" | wc -l' zcat "${days[@]}")
read -r in_bytes all_bytes < <(input_read "$work/days.state" "${days[@]}" "$work/live.log")
echo "30 daily .gz logs of 200,000 lines and a live log with 1,000 new lines: $t_day s ($in_bytes bytes of input read); zcat | wc -l of the 30: $t_zcat s"
echo "  one new day / zcat:           $(ratio "$t_day" "$t_zcat")   (target: at most 0.10)"
rm -f "$work/inc.state"* "$work/days.state"

echo

echo "== How long a browser takes to open the page"
chromium=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$chromium" ]; then
  echo "(no chromium on the PATH: not measured)"
else
  shot() {  # PAGE: a screenshot of it, the browser timed as a whole process
    local profile
    profile=$(mktemp -d)
    local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
      --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars --window-size=1200,900)
    [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
    local start end
    start=$(date +%s.%N)
    "$chromium" "${flags[@]}" --screenshot="$1.png" "file://$(realpath "$1")" >/dev/null 2>&1
    end=$(date +%s.%N)
    rm -rf "$profile"
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
  }
  thousand=$(log_of 200000 --error-keys 1000)
  "$bin/tarnwell" -q --no-state -o "$work/thousand.html" "$thousand"
  "$bin/tarnwell" -q --no-state -o "$work/default.html" "$log"
  "$bin/tarnwell" -q --no-state --top all -o "$work/all.html" "$log"
  t_thousand=$(shot "$work/thousand.html")
  t_default=$(shot "$work/default.html")
  t_all=$(shot "$work/all.html")
  echo "a page of 1,000 rows: $t_thousand s; the $lines-line log's page as made by default (the first 1,000 rows of each table): $t_default s; with --top all ($(stat -c %s "$work/all.html") bytes): $t_all s"
  echo "  default page / 1,000-row page: $(ratio "$t_default" "$t_thousand")   (target: at most 3)"
fi
echo

# The formats against one another, and JSON lines against jq.
bench/formats.sh --runs "$runs" --lines "$lines" --work "$work"

# The referrer plug-in's cost.
bench/plugins.sh --runs "$runs" --lines "$lines" --work "$work"
bench/gzip.sh --runs "$runs" --lines "$lines" --work "$work"
bench/mawk.sh --runs "$runs" --lines "$lines" --work "$work"
