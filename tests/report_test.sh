#!/usr/bin/env bash
# report.sh as a user runs it from a folder of their own.
#   tests/report_test.sh paths TARNWELL MODULE
# with the program built here: relative paths are that folder's, for every
# option whose value is a file, in each way the program reads it spelled;
# -o and -s choose the page and the state, a valued option's value is not
# taken for a log, and the path it prints is the page it wrote.
#   tests/report_test.sh build FOLDER
# builds through report.sh into FOLDER (kept for the next run), and runs
# what it built with every plug-in module the program loads.
set -euo pipefail
mode=$1
# The arguments are paths of the caller's folder.
args=()
for arg in "${@:2}"; do args+=("$(realpath -m "$arg")"); done
checkout=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
line() {
  printf '10.0.0.1 - - [22/Dec/2026:10:00:00 +0000] "GET %s HTTP/1.1" %s 12 "%s" "%s"\n' "$1" "$2" "${3:--}" "${4:-agent/1}"
}
{ line /a 404; line /a 404 https://example.org/links; line /b 500; line /c 200; line /crawled 404 - crawly/1; } >access.log
status=0
fail() { echo "report_test: $*" >&2; status=1; }

# The options whose value is a file, from the options' one source.
file_options() {
  awk '/^-/ { n = split($0, forms, ", "); if (forms[n] ~ / FILE$/) for (i = 1; i <= n; ++i) { split(forms[i], w, " "); print w[1] } }' \
    "$checkout/docs/options.txt"
}

if [ "$mode" = build ]; then
  build=${args[0]}
  # A relative build folder is the user's too.
  rel_build=$(realpath --relative-to="$work" -m "$build")
  if ! out=$(TARNWELL_BUILD_DIR=$rel_build "$checkout/report.sh" -q --referrers -o rel.html --no-state access.log 2>err.txt); then
    fail "report.sh --referrers failed: $(tail -5 err.txt)"
  fi
  [ -x "$build/bin/tarnwell" ] || fail "report.sh did not build into TARNWELL_BUILD_DIR=$rel_build"
  grep -q "^Open $work/rel.html in a browser.$" <<<"$out" || fail "printed '$out', not the page written"
  grep -q '<caption>All requests' rel.html 2>/dev/null || fail "the page lacks the error plug-in's table"
  grep -q '<caption>Referrers of broken links (4xx)' rel.html 2>/dev/null || fail "the page lacks the referrer plug-in's table"
  grep -q 'https://example.org/links' rel.html 2>/dev/null || fail "the referrer table lacks the log's referrer"
  [ $status -eq 0 ] && echo "report.sh builds the program with every module it loads"
  exit $status
fi

program=${args[0]}
module=${args[1]}
report() { TARNWELL_PROGRAM=$program "$checkout/report.sh" "$@"; }

out=$(report -q -o rel.html -s rel.state --top 5 access.log)
[ -f "$work/rel.html" ] && [ -f "$work/rel.state" ] || fail "-o rel.html -s rel.state did not write into the user's folder"
[ ! -e "$checkout/rel.html" ] && [ ! -e "$checkout/out/rel.html" ] || fail "a relative page went into the checkout"
[ ! -e "$work/5" ] || fail "the value of --top was taken for a log"
grep -q "^Open $work/rel.html in a browser.$" <<<"$out" || fail "printed '$out', not the page written"
grep -q '/a' rel.html || fail "the page lacks the log's URL"

mkdir sub
out=$(report -q access.log --output="$work/sub/abs.html" --state=sub/abs.state)
[ -f sub/abs.html ] && [ -f sub/abs.state ] || fail "--output=/abs and --state=rel were not written where named"
grep -q "^Open $work/sub/abs.html in a browser.$" <<<"$out" || fail "printed '$out' for an absolute page"

out=$(report access.log -- -q -s sub/after.state --json=sub/after.json -o sub/after.html 2>err.txt) ||
  fail "options after -- failed: $(cat err.txt)"
[ -f sub/after.html ] && [ -f sub/after.state ] && [ -f sub/after.json ] ||
  fail "options after -- were not written into the user's folder"
grep -q "^Open $work/sub/after.html in a browser.$" <<<"$out" || fail "printed '$out' for options after --"

# A valued option with no value after it would take a log for its value.
for last in -o --output --json; do
  cp access.log one.log && cp access.log two.log
  if report -q -s last.state one.log two.log "$last" >/dev/null 2>err.txt; then
    fail "a last $last with no value ran"
  fi
  cmp -s access.log one.log || fail "a last $last with no value wrote over a log"
  grep -q -- "$last wants a value" err.txt || fail "a last $last with no value said: $(cat err.txt)"
done

out=$(report -q -s piped.state -o - access.log)
grep -q '<!DOCTYPE html>' <<<"$out" || fail "-o - did not write the page to standard output"
grep -q '^Open ' <<<"$out" && fail "-o - still printed a path to open"

# Every option whose value is a file, given a path relative to the user's
# folder, into a folder the checkout does not have: an output must be
# written there, holding what it says; an input must be read from there
# (the run fails on one it cannot read). Each in every spelling: --name=V,
# --name V, a beginning of the name as the program takes it, and -x V, -xV
# and after another flag (-qxV) for a short one.
mkdir -p in
cp "$module" in/plugin.so
printf "user_agent_parsers: []\ndevice_parsers:\n  - regex: 'crawly'\n    device_replacement: 'Spider'\n" >in/rules.yaml
declare -A holds=(
  [--output]='<!DOCTYPE html>' [--state]='TARNWELL' [--json]='"tables"' [--csv]='"table","status","url","hits"'
  [--metrics]='tarnwell_run_lines_read' [--plugin]='/a' [--uap-regexes]='/crawled' [--summary]='New failures:'
)
declare -A input=([--plugin]=in/plugin.so [--uap-regexes]=in/rules.yaml)
declare -A extra=([--uap-regexes]='--crawlers only')
declare -A short=([--output]=-o [--state]=-s)
long_names=" $(awk -f "$checkout/cmake/option-names.awk" "$checkout/docs/options.txt" | awk '$1 ~ /^--/ {printf "%s ", $1}')"
for name in $(file_options); do
  [ -n "${holds[$name]:-}" ] || [[ " ${short[*]} " == *" $name "* ]] || fail "$name takes a file and has no case here"
done
# A beginning of NAME that names it alone, or nothing.
abbreviation() {
  local prefix=${1:0:$((${#1} - 1))}
  [ "$(tr ' ' '\n' <<<"$long_names" | grep -c -- "^$prefix")" -eq 1 ] && echo "$prefix"
  return 0
}
case_number=0
for name in "${!holds[@]}"; do
  file=${input[$name]:-}
  spellings=("$name=@" "$name @")
  prefix=$(abbreviation "$name")
  [ -z "$prefix" ] || spellings+=("$prefix=@" "$prefix @")
  [ -n "${short[$name]:-}" ] && spellings+=("${short[$name]} @" "${short[$name]}@" "-q${short[$name]:1}@")
  for spelling in "${spellings[@]}"; do
    case_number=$((case_number + 1))
    rm -rf out-dir && mkdir out-dir
    target=${file:-out-dir/$case_number.file}
    # The page is out-dir/page.html unless the case names the page.
    page=out-dir/page.html
    [ "$name" = --output ] && page=$target
    read -ra words <<<"${spelling//@/$target}"
    read -ra more <<<"${extra[$name]:-}"
    if ! report -q -s "$work/s$case_number.state" -o "$work/out-dir/page.html" "${more[@]}" "${words[@]}" access.log \
        >printed.txt 2>err.txt; then
      fail "'${words[*]}' failed: $(tail -3 err.txt)"
      continue
    fi
    [ -z "$file" ] || target=$page  # an input shows on the page
    grep -aqF -- "${holds[$name]}" "$target" 2>/dev/null ||
      fail "'${words[*]}' did not write $target in the user's folder holding ${holds[$name]}"
    grep -q "^Open $work/$page in a browser.$" printed.txt || fail "'${words[*]}' printed '$(cat printed.txt)'"
  done
done
[ ! -e "$checkout/out-dir" ] || fail "a relative path went into the checkout"
# The rules read make the table count crawlers only.
report -q --no-state -o crawl.html --crawlers only --uap-regexes in/rules.yaml access.log >/dev/null 2>err.txt ||
  fail "--uap-regexes in/rules.yaml failed: $(cat err.txt)"
grep -q '/crawled' crawl.html && ! grep -q '>/a<' crawl.html || fail "--uap-regexes: the page does not count crawlers only"

# A program named by a relative path is the user's folder's too.
rel_program=$(realpath --relative-to="$work" "$program")
TARNWELL_PROGRAM=$rel_program "$checkout/report.sh" -q --no-state -o byrel.html access.log >/dev/null 2>err.txt ||
  fail "TARNWELL_PROGRAM=$rel_program failed: $(cat err.txt)"
[ -f byrel.html ] || fail "TARNWELL_PROGRAM=$rel_program wrote no page"

[ $status -eq 0 ] && echo "report.sh writes and reads where the user says and prints the page it wrote"
exit $status
