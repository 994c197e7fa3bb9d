#!/usr/bin/env bash
# Runs the example plug-in (examples/plugin/) through the program on a log
# of known statuses, twice on one state, and checks its table on each page:
# a row per status with its requests, the second run's counts doubled.
#   tests/example_plugin_test.sh PROGRAM MODULE
set -euo pipefail
program=${1:?usage: example_plugin_test.sh PROGRAM MODULE}
module=${2:?usage: example_plugin_test.sh PROGRAM MODULE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each status as many times as it is listed; `minute` tells one run's
# lines from another's.
statuses="200 200 200 200 404 404 404 503 301 301"
append_lines() {
  local minute=$1 i=0 status
  for status in $statuses; do
    i=$((i + 1))
    echo "192.0.2.$i - - [22/Dec/2026:08:$minute:$((10 + i)) +0000] \"GET /page$i HTTP/1.1\" $status 512 \"-\" \"curl/8.5\""
  done >>"$work/access.log"
}

for run in 1 2; do
  # The log grows by the same statuses: the second run reads on from where
  # the first stopped, onto the counts it kept.
  append_lines "1$run"
  "$program" -q -s "$work/state" --plugin "$module" -o "$work/page.html" "$work/access.log"
  grep -q '<th scope="col">Status:</th><th scope="col">Requests:</th>' "$work/page.html" ||
    { echo "example_plugin_test.sh: run $run: the page has no table of the example plug-in" >&2; exit 1; }
  # The table of all requests (the failures' table before it holds the
  # 4xx and 5xx again).
  sed -n '/<caption>All requests/,/<\/table>/p' "$work/page.html" >"$work/all.html"
  rows=$(grep -c '^<tr><td class="tw-num">[0-9]*</td><td>[0-9]*</td><td>[0-9]*</td></tr>$' "$work/all.html" || true)
  distinct=$(tr ' ' '\n' <<<"$statuses" | sort -u | wc -l)
  [ "$rows" = "$distinct" ] ||
    { echo "example_plugin_test.sh: run $run: $rows rows for $distinct statuses" >&2; exit 1; }
  for status in $(tr ' ' '\n' <<<"$statuses" | sort -u); do
    count=$(($(tr ' ' '\n' <<<"$statuses" | grep -cx "$status") * run))
    grep -q "<td>$status</td><td>$count</td></tr>" "$work/all.html" ||
      { echo "example_plugin_test.sh: run $run: no row of $count requests of status $status" >&2; exit 1; }
  done
done
echo "example_plugin_test.sh: the example plug-in counted every status, and kept its counts in the state"
