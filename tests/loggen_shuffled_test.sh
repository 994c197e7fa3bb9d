#!/usr/bin/env bash
# The log generator's --shuffled order: every round through the K error
# keys holds each key once, in an order of its own (neither key order nor
# the round before's), and the same options give the same bytes.
#
#   tests/loggen_shuffled_test.sh TARNWELL-LOGGEN
set -euo pipefail
gen=$1
keys=100
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

order() {  # GENERATOR OPTION...: the error keys' numbers, one per record
  "$gen" --lines 4000 --error-keys "$keys" "$@" | awk '$9 > 200 { sub("^/missing/", "", $7); sub("\\.html$", "", $7); print $7 }'
}
fail() { echo "loggen_shuffled_test: $*" >&2; exit 1; }

order --shuffled >"$work/shuffled"
order --shuffled >"$work/again"
order >"$work/plain"
cmp -s "$work/shuffled" "$work/again" || fail "the same options gave another log"
seq 0 $((keys - 1)) >"$work/keys"
head -n "$keys" "$work/plain" | cmp -s - "$work/keys" || fail "without --shuffled the keys do not come in turn"

rounds=$(($(wc -l <"$work/shuffled") / keys))
[ "$rounds" -ge 3 ] || fail "only $rounds whole rounds"
for r in $(seq 0 $((rounds - 1))); do
  sed -n "$((r * keys + 1)),$(((r + 1) * keys))p" "$work/shuffled" >"$work/round$r"
  sort -n "$work/round$r" | cmp -s - "$work/keys" || fail "round $r does not hold each key once"
  cmp -s "$work/round$r" "$work/keys" && fail "round $r is in key order"
  if [ "$r" -gt 0 ]; then cmp -s "$work/round$r" "$work/round$((r - 1))" && fail "round $r repeats the one before"; fi
done
echo "loggen_shuffled_test: $rounds rounds of $keys keys, each its own order"
