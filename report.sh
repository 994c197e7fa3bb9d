#!/usr/bin/env bash
# Builds the program and writes the error report of a log: the bundled
# sample when no log is named. Usage: ./report.sh [OPTION]... [LOG]...
# (or ./report.sh [LOG]... -- OPTION...). Your logs' report goes to
# out/tarnwell-report.html, their counts to out/tarnwell.state; the
# sample's to out/sample-report.html and out/sample.state, so the two are
# never mixed. Paths you give, relative ones included, are those of the
# folder you run it from; -o and -s choose the page and the state.
# TARNWELL_PROGRAM=PATH runs a program built elsewhere instead of building.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
checkout=$PWD

# The options that take a value, from the options' one source, so that a
# value is not taken for a log.
valued=" $(awk -f cmake/option-names.awk docs/options.txt | awk '$2 == 1 {printf "%s ", $1}')"
takes_value() { [[ $valued == *" $1 "* ]]; }
# The options whose value is a path, made absolute from the user's folder.
is_path_option() { case "$1" in -o|--output|-s|--state|--metrics|--plugin) return 0 ;; *) return 1 ;; esac; }
absolute() { case "$1" in /*|-) echo "$1" ;; *) echo "$here/$1" ;; esac; }

options=()
logs=()
page=""
state=""
# Keeps an option and its value, noting the page and the state.
add_option() {
  local name=$1 value=$2
  is_path_option "$name" && value=$(absolute "$value")
  case "$name" in -o|--output) page=$value ;; -s|--state) state=$value ;; esac
  options+=("$name" "$value")
}
while [ $# -gt 0 ]; do
  case "$1" in
    --) shift; options+=("$@"); break ;;
    -) logs+=("-") ;;
    --*=*) add_option "${1%%=*}" "${1#*=}" ;;
    -*)
      if takes_value "$1" && [ $# -gt 1 ]; then
        add_option "$1" "$2"
        shift
      else
        options+=("$1")
      fi
      ;;
    *) logs+=("$(absolute "$1")") ;;
  esac
  shift
done
if [ ${#logs[@]} -eq 0 ]; then
  logs=("$checkout/examples/access.log")
  : "${state:=$checkout/out/sample.state}" "${page:=$checkout/out/sample-report.html}"
fi
: "${state:=$checkout/out/tarnwell.state}" "${page:=$checkout/out/tarnwell-report.html}"
mkdir -p out

program=${TARNWELL_PROGRAM:-}
if [ -z "$program" ]; then
  # mimalloc makes large logs faster; without the rights to install it the
  # build keeps the C library's allocator.
  allocator=mimalloc
  ./deps.sh || { allocator=system; echo "report.sh: building with the C library's allocator instead" >&2; }
  [ -x build-release/bin/tarnwell ] ||
    echo "report.sh: building tarnwell (quiet, into out/build.log; the first build takes a minute)..." >&2
  if ! { cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_ALLOCATOR=$allocator &&
         cmake --build build-release -j "$(nproc 2>/dev/null || echo 2)" --target tarnwell tarnwell_plugin; } \
       >out/build.log 2>&1; then
    cat out/build.log >&2
    echo "report.sh: the build failed (the output above is also in out/build.log)" >&2
    exit 1
  fi
  program=build-release/bin/tarnwell
fi
"$program" --state "$state" --output "$page" "${options[@]}" "${logs[@]}"
# The page went to standard output, or to the file the run wrote.
[ "$page" = "-" ] || echo "Open $page in a browser."
