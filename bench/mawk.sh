#!/usr/bin/env bash
# The program against mawk counting the same (status, URL) pairs, as the
# min and the median of interleaved pairs of runs (the ratio mawk /
# tarnwell: above 1, tarnwell is faster), beside an A/A control of the
# program against itself; and the peak memory of both. On the shared
# 2M-line log, with default options and with --top all, and on a log of a
# million distinct error keys in random order, where the program is also
# paired with itself asking for large pages (MIMALLOC_LARGE_OS_PAGES=1),
# which it does not by default, and what fresh memory costs in pages of
# either size. compare.sh runs it too.
#
#   bench/mawk.sh [--runs N] [--lines N] [--work DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/pairs.sh
bench_setup mawk.sh "$@"
command -v mawk >/dev/null || { echo "mawk.sh: mawk is needed (apt-get install mawk)" >&2; exit 1; }
keys=$work/mawk-keys-6000000.log
one=$work/mawk-one-6000000.log
[ -s "$keys" ] && [ "$keys" -nt "$bin/tarnwell-loggen" ] ||
  "$bin/tarnwell-loggen" --lines 6000000 --error-keys 1000000 --shuffled >"$keys"
[ -s "$one" ] && [ "$one" -nt "$bin/tarnwell-loggen" ] || "$bin/tarnwell-loggen" --lines 6000000 --error-keys 1 >"$one"

runner() {  # NAME OPTION...: a script that runs tarnwell from no state on its arguments
  local name=$1
  shift
  cat >"$work/run-$name" <<SCRIPT
#!/bin/sh
rm -f "$work/mstate" "$work/mstate.bak"
exec "$bin/tarnwell" -q $* --state "$work/mstate" -o "$work/mreport.html" "\$@"
SCRIPT
  chmod +x "$work/run-$name"
}
runner default
runner top-all --top all
cat >"$work/run-large-pages" <<SCRIPT
#!/bin/sh
MIMALLOC_LARGE_OS_PAGES=1 exec "$work/run-default" "\$@"
SCRIPT
chmod +x "$work/run-large-pages"
cat >"$work/run-mawk" <<SCRIPT
#!/bin/sh
exec mawk '\$9>200{c[\$9"\t"\$7]++} END{for(k in c) print c[k]"\t"k}' "\$@" >"$work/mawk.out"
SCRIPT
chmod +x "$work/run-mawk"

peak() {  # COMMAND...: the most KiB of 3 runs
  local most=0 m
  for _ in 1 2 3; do
    m=$("$bin/tarnwell-measure" 1 /dev/null -- "$@" | awk '{ print $2 }')
    [ "$m" -gt "$most" ] && most=$m
  done
  echo "$most"
}
row() { printf "%-58s %6s %6s%s\n" "$1" "$2" "$3" "${4:+   ($4)}"; }

echo "== tarnwell against mawk, $runs interleaved rounds per pair (min, median of B/A)"
row "pair (B / A)" min median
for input in "$log" "$keys"; do
  cat "$input" >/dev/null
  what="$lines-line log"
  [ "$input" = "$keys" ] && what="1M keys in random order (6M lines)"
  read -r lo mid < <(pairs "$runs" "$work/run-default" "$input" -- "$work/run-default" "$input")
  row "A/A: tarnwell / itself, $what" "$lo" "$mid"
  read -r lo mid < <(pairs "$runs" "$work/run-default" "$input" -- "$work/run-mawk" "$input")
  target="target: at least 3.5"
  [ "$input" = "$keys" ] && target="target: at least 2.5"
  row "mawk / tarnwell, $what" "$lo" "$mid" "$target"
  if [ "$input" = "$log" ]; then
    read -r lo mid < <(pairs "$runs" "$work/run-top-all" "$input" -- "$work/run-mawk" "$input")
    row "mawk / tarnwell --top all, $what" "$lo" "$mid"
  else
    read -r lo mid < <(pairs "$runs" "$work/run-default" "$input" -- "$work/run-large-pages" "$input")
    row "tarnwell, large pages / tarnwell, 1M keys (6M lines)" "$lo" "$mid" "above 1: slower with them"
  fi
done

echo "== Peak memory (the most of 3 runs)"
m_tw=$(peak "$work/run-default" "$log")
m_awk=$(peak "$work/run-mawk" "$log")
m_keys=$(peak "$work/run-default" "$keys")
m_one=$(peak "$work/run-default" "$one")
awk -v t="$m_tw" -v a="$m_awk" 'BEGIN { printf "tarnwell %.1f MiB, mawk %.1f MiB on the %s-line log: %.2f of mawk'"'"'s (target: at most 3.3)\n", t / 1024, a / 1024, "'"$lines"'", t / a }'
awk -v k="$m_keys" -v o="$m_one" 'BEGIN { printf "1M keys: %.1f MiB, one key: %.1f MiB: %.0f bytes a key (target: at most 370)\n", k / 1024, o / 1024, (k - o) * 1024 / 1000000 }'

echo "== Fresh memory: 256 MiB first touched, rounds 3 s apart (min, median seconds)"
"$bin/tarnwell-first-touch" 256 5 | awk '{ printf "%-6s pages %6s %6s\n", $1, $2, $3 }'
