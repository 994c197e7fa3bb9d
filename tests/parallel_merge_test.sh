#!/usr/bin/env bash
# GNU parallel splits a log into pieces that the program counts at once,
# each piece's counts written to standard output (--state -), and a merge
# adds them up: the tables, the requests, the statuses and the days are
# exactly those of one run over the whole log, and the merged report's
# tables are the very bytes of a merge of the whole log's counts.
# Usage: parallel_merge_test.sh TARNWELL MODULE
set -euo pipefail
tarnwell=$1
module=$2
# Without parallel the test is skipped (exit 77), unless
# TARNWELL_REQUIRE_PARALLEL=1 (CI, whose setup installs it).
if ! command -v parallel >/dev/null; then
  echo "SKIPPED: GNU parallel (Debian's parallel) is needed"
  [ "${TARNWELL_REQUIRE_PARALLEL:-0}" = 1 ] && exit 1
  exit 77
fi
command -v python3 >/dev/null || { echo "SKIPPED: python3 is needed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# A log of many keys, some failing everywhere in it, some once; and the
# options of every table kind.
awk 'BEGIN {
  for (i = 0; i < 6000; i++) {
    status = (i % 7 == 0) ? 500 + i % 4 : (i % 3 == 0 ? 301 : 404)
    printf "%s 10.0.0.%d - - [%02d/Dec/2026:%02d:%02d:00 +0000] \"GET /p/%d HTTP/1.1\" %d 5 \"https://r%d.example/\" \"agent\"\n",
      (i % 5 == 0 ? "api.example" : "www.example"), i % 250, 20 + int(i / 2000), int(i / 60) % 24, i % 60, (i * 7919) % 997,
      status, i % 13
  }
}' > whole.log
tables=(--plugin "$module" --referrers -f '/p/1*' --status 5xx --by-vhost --format vhost --top all -q)

"$tarnwell" "${tables[@]}" -s run.state -o run.html --json run.json whole.log
"$tarnwell" "${tables[@]}" -s - --host-name whole - < whole.log > whole.state
parallel --pipe --block 40k -j 4 \
  "'$tarnwell' ${tables[*]@Q} -s - --host-name piece{#} - > piece{#}.state" < whole.log
pieces=(piece*.state)
[ "${#pieces[@]}" -ge 4 ] || { echo "parallel made ${#pieces[@]} pieces, not at least 4"; exit 1; }

merge=("$tarnwell" --plugin "$module" --merge --top all -q)
"${merge[@]}" -s one.state -o one.html --json one.json whole.state
"${merge[@]}" -s many.state -o many.html --json many.json "${pieces[@]}"

python3 - <<'PY'
import json, sys

def tables(path):
    doc = json.load(open(path))
    return {t["id"]: sorted(json.dumps(e, sort_keys=True) for e in t["entries"]) for t in doc["tables"]}

def counts(path):
    run = json.load(open(path))["run"]
    return {k: run[k] for k in ("lines", "requests", "hits_above_200", "statuses", "days", "period", "classes")}

failed = False
if tables("run.json") != tables("many.json"):
    print("the merged pieces' rows are not those of one run over the whole log"); failed = True
if counts("run.json") != counts("many.json"):
    print("the merged pieces' totals are not those of one run:", counts("run.json"), counts("many.json")); failed = True
# Each table's start is the time its first state began it, which is the
# pieces' own.
one, many = json.load(open("one.json")), json.load(open("many.json"))
for t in one["tables"] + many["tables"]:
    t.pop("since")
if one["tables"] != many["tables"]:
    print("the merged pieces' tables differ from the merge of the whole log's counts"); failed = True
def page(path):
    text = open(path, encoding="utf-8", errors="replace").read().split("<section", 1)[1]
    return "\n".join(l for l in text.split("\n") if not l.startswith('<p class="tw-since">'))

if page("one.html") != page("many.html"):
    print("the merged pieces' page tables differ from the merge of the whole log's counts"); failed = True
if len(one["tables"]) < 7 or any(not t["entries"] for t in one["tables"]):
    print("a table kind is missing or empty"); failed = True
sys.exit(1 if failed else 0)
PY
echo "${#pieces[@]} pieces counted at once merge to the whole log's counts"
