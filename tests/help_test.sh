#!/usr/bin/env bash
# The program's option table and docs/options.txt name the same options,
# each taking a value in both or in neither; every option is in --help and
# in the man page, which are both made from docs/options.txt; and the man
# page is well-formed roff.
# page is well-formed roff. With README.MD, each option of docs/options.txt
# is in the README's option table too, in one of its spellings.
#   tests/help_test.sh TARNWELL MAN-PAGE MAIN.CPP OPTIONS.TXT [README.MD]
set -euo pipefail
tarnwell=$1
man=$2
main=$3
options_txt=$4
readme=${5:-}
here=$(dirname "$0")
command -v man >/dev/null && command -v groff >/dev/null ||
  { echo "SKIPPED: man and groff are needed (Debian: man-db)"; exit 77; }
help=$("$tarnwell" --help)
rendered=$(MANWIDTH=200 man -l "$man" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
status=0
# The program's table: "--name 1" for getopt's {"name", required_argument,
# "-x 1" for "x:" in its short options.
program=$( {
  { grep -o '{"[a-z-]*", \(no\|required\)_argument' "$main" |
    sed 's/{"\([a-z-]*\)", required_argument/--\1 1/; s/{"\([a-z-]*\)", no_argument/--\1 0/'; } || true
  { grep -o 'getopt_long(argc, argv, "[^"]*"' "$main" | sed 's/.*"\(.*\)"/\1/; s/^://' | grep -o '[a-zA-Z]:\?' |
    sed 's/^\(.\):$/-\1 1/; s/^\(.\)$/-\1 0/'; } || true
} | sort)
documented=$(awk -f "$here/../cmake/option-names.awk" "$options_txt" | sort)
count=$(grep -c . <<<"$program" || true)
if [ -z "$program" ] || [ "$count" -lt 10 ]; then
  echo "found only $count options in $main: the test no longer reads its option table" >&2
  exit 1
fi
if [ "$program" != "$documented" ]; then
  echo "the program's options and $options_txt differ (< program, > options.txt):" >&2
  diff <(echo "$program") <(echo "$documented") >&2 || true
  status=1
fi
for option in $(awk '{print $1}' <<<"$program"); do
  grep -q -- "$option\b" <<<"$help" || { echo "$option is not in --help" >&2; status=1; }
  grep -q -- "$option\b" <<<"$rendered" || { echo "$option is not in the man page" >&2; status=1; }
done
if [ -n "$readme" ]; then
  table=$(grep '^| `-' "$readme" || true)
  while IFS= read -r synopsis; do
    found=0
    for form in $(sed 's/, / /g' <<<"$synopsis" | tr ' ' '\n' | grep '^-'); do
      if grep -qF -- "\`$form\`" <<<"$table" || grep -qF -- "\`$form " <<<"$table"; then found=1; fi
    done
    [ $found -eq 1 ] || { echo "$synopsis is not in the option table of $readme" >&2; status=1; }
  done < <(grep '^-' "$options_txt")
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$rendered" || { echo "the man page has no $section section" >&2; status=1; }
done
warnings=$(groff -man -ww -z "$man" 2>&1 || true)
[ -z "$warnings" ] || { echo "groff warns about the man page: $warnings" >&2; status=1; }
[ $status -eq 0 ] && echo "the program, --help and the man page agree on all $count options"
exit $status
