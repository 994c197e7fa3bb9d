#!/usr/bin/env bash
# Builds the program and writes the error report of a log: the bundled
# sample when no log is named. Usage: ./report.sh [OPTION]... [LOG]...
# (or ./report.sh [LOG]... -- OPTION...). Your logs' report goes to
# out/tarnwell-report.html, their counts to out/tarnwell.state; the
# sample's to out/sample-report.html and out/sample.state, so the two are
# never mixed.
set -euo pipefail
cd "$(dirname "$0")"
here=$OLDPWD

# Options that take a value, so that it is not taken for a log.
takes_value() {
  case "$1" in
    -o|--output|-s|--state|-f|--filter|-n|--top|--format|--title|--plugin|--max-line|-j|--threads|--status|--site|--max-vhosts|--metrics) return 0 ;;
    *) return 1 ;;
  esac
}
absolute() { case "$1" in /*|-) echo "$1" ;; *) echo "$here/$1" ;; esac; }

options=()
logs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; options+=("$@"); break ;;
    -) logs+=("-") ;;
    --*=*) options+=("$1") ;;
    -*)
      options+=("$1")
      if takes_value "$1" && [ $# -gt 1 ]; then options+=("$2"); shift; fi
      ;;
    *) logs+=("$(absolute "$1")") ;;
  esac
  shift
done
state=out/tarnwell.state
page=out/tarnwell-report.html
if [ ${#logs[@]} -eq 0 ]; then
  logs=(examples/access.log)
  state=out/sample.state
  page=out/sample-report.html
fi

# mimalloc makes large logs faster; without the rights to install it the
# build keeps the C library's allocator.
allocator=mimalloc
./deps.sh || { allocator=system; echo "report.sh: building with the C library's allocator instead" >&2; }
echo "report.sh: building tarnwell (quiet; the first build takes a minute)..." >&2
mkdir -p out
if ! { cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_ALLOCATOR=$allocator &&
       cmake --build build-release -j "$(nproc 2>/dev/null || echo 2)" --target tarnwell tarnwell_plugin; } \
     >out/build.log 2>&1; then
  cat out/build.log >&2
  echo "report.sh: the build failed (the output above is also in out/build.log)" >&2
  exit 1
fi
build-release/bin/tarnwell --state "$state" --output "$page" "${options[@]}" "${logs[@]}"
echo "Open $(pwd)/$page in a browser."
