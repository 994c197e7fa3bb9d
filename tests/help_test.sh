#!/usr/bin/env bash
# Every option the program takes is in --help and in the man page, which
# are both made from docs/options.txt, and the man page is well-formed roff.
#   tests/help_test.sh TARNWELL MAN-PAGE MAIN.CPP
set -euo pipefail
tarnwell=$1
man=$2
main=$3
command -v man >/dev/null && command -v groff >/dev/null ||
  { echo "SKIPPED: man and groff are needed (Debian: man-db)"; exit 77; }
help=$("$tarnwell" --help)
rendered=$(MANWIDTH=200 man -l "$man" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g')
status=0
# The long options of getopt's table: {"name", ...
for option in $(grep -o '{"[a-z-]*", \(no\|required\)_argument' "$main" | sed 's/{"\([a-z-]*\)".*/\1/'); do
  grep -q -- "--$option\b" <<<"$help" || { echo "--$option is not in --help" >&2; status=1; }
  grep -q -- "--$option\b" <<<"$rendered" || { echo "--$option is not in the man page" >&2; status=1; }
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT EXAMPLES "SEE ALSO"; do
  grep -q "^$section" <<<"$rendered" || { echo "the man page has no $section section" >&2; status=1; }
done
warnings=$(groff -man -ww -z "$man" 2>&1 || true)
[ -z "$warnings" ] || { echo "groff warns about the man page: $warnings" >&2; status=1; }
[ $status -eq 0 ] && echo "help and man page list every option"
exit $status
