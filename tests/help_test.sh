#!/usr/bin/env bash
# The program and docs/options.txt name the same options, each taking a
# value in both or in neither, and the program has one handler for each;
# every option is in --help and in the man page, which are both made from
# docs/options.txt; and the man page is well-formed roff. With README.MD,
# each option of docs/options.txt is in the README's option table too, in
# one of its spellings.
#   tests/help_test.sh TARNWELL MAN-PAGE COMMANDLINE.CPP OPTIONS.TXT [README.MD]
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
documented=$(awk -f "$here/../cmake/option-names.awk" "$options_txt" | sort)
count=$(grep -c . <<<"$documented" || true)
# The program's options: the build makes its table from docs/options.txt,
# and each must have a handler in COMMANDLINE.CPP, On and its name in
# CamelCase (--no-state: OnNoState), and no handler may be left over.
handlers=$(grep -o '^\(\[\[noreturn\]\] \)\?void On[A-Z][A-Za-z]*(' "$main" | sed 's/.*void //; s/($//' | sort)
wanted=$(awk '$1 ~ /^--/ {print $1}' <<<"$documented" | sed 's/^--//; s/\(^\|-\)\([a-z]\)/\U\2/g; s/^/On/' | sort)
if [ "$(grep -c . <<<"$handlers" || true)" -lt 10 ]; then
  echo "found only $(grep -c . <<<"$handlers" || true) option handlers in $main: the test no longer reads them" >&2
  exit 1
fi
if [ "$handlers" != "$wanted" ]; then
  echo "the handlers of $main and the options of $options_txt differ (< handlers, > options.txt):" >&2
  diff <(echo "$handlers") <(echo "$wanted") >&2 || true
  status=1
fi
# The program itself knows each documented form, taking a value where the
# documentation gives one: alone, such an option wants one; an option
# without takes nothing from the next word, which is then an unknown option.
while read -r option value; do
  said=$("$tarnwell" "$option" --no-such-option 2>&1 >/dev/null) && continue  # --help, --version
  if [ "$value" = 1 ]; then
    said=$("$tarnwell" "$option" 2>&1 >/dev/null) || true
    grep -qF -- "option $option wants a value" <<<"$said" ||
      { echo "$option does not take a value in the program: $said" >&2; status=1; }
  elif ! grep -qF -- "unknown option --no-such-option" <<<"$said"; then
    echo "$option is unknown to the program, or takes a value there: $said" >&2
    status=1
  fi
done <<<"$documented"
for option in $(awk '{print $1}' <<<"$documented"); do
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
