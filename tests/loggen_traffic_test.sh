#!/usr/bin/env bash
# The log generator's traffic: the same options give the same bytes and
# another seed another log; --agents A gives A distinct agents, crawlers
# and referrers of every kind among them; and the program counts the same
# requests in the Combined log and in its JSON lines (so neither holds a
# text that breaks its format).
#
#   tests/loggen_traffic_test.sh TARNWELL-LOGGEN TARNWELL
set -euo pipefail
gen=$1
tarnwell=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "loggen_traffic_test: $*" >&2; exit 1; }

"$gen" --lines 6000 --agents 500 >"$work/a.log"
"$gen" --lines 6000 --agents 500 >"$work/again.log"
"$gen" --lines 6000 --agents 500 --seed 2 >"$work/other.log"
cmp -s "$work/a.log" "$work/again.log" || fail "the same options gave another log"
cmp -s "$work/a.log" "$work/other.log" && fail "another seed gave the same log"

agents=$(awk -F'"' '{ print $6 }' "$work/a.log" | sort -u | wc -l)
[ "$agents" -eq 500 ] || fail "$agents distinct agents, not 500"
grep -qiE '"[^"]*(bot|spider)[^"]*"$' "$work/a.log" || fail "no crawler among the agents"
referrers() { awk -F'"' -v re="$1" '$4 ~ re' "$work/a.log" | wc -l; }
for kind in '^-$' '^https://www[.]example[.]com/' 'google|bing|duckduckgo|yandex|baidu' '^http://'; do
  [ "$(referrers "$kind")" -gt 0 ] || fail "no referrer matching $kind"
done
[ "$(awk -F'"' 'length($4) > 500' "$work/a.log" | wc -l)" -gt 0 ] || fail "no very long referrer"

"$gen" --lines 6000 --agents 500 --json >"$work/a.json"
summary() { "$tarnwell" --no-state --referrers -o "$work/page.html" "$@" 2>&1 | grep -E 'failures .* in [0-9,]+ requests'; }
combined=$(summary --format combined "$work/a.log")
json=$(summary --format json "$work/a.json")
[ -n "$combined" ] && [ "$combined" = "$json" ] || fail "Combined counts '$combined', JSON '$json'"
echo "loggen_traffic_test: $agents agents; $combined"
