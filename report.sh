#!/usr/bin/env bash
# Builds the program and writes the error report of a log: the bundled
# sample when no log is named. Usage: ./report.sh [OPTION]... [LOG]...
# (or ./report.sh [LOG]... -- OPTION...). Your logs' report goes to
# out/tarnwell-report.html, their counts to out/tarnwell.state; the
# sample's to out/sample-report.html and out/sample.state, so the two are
# never mixed. Paths you give, relative ones included, are those of the
# folder you run it from: the logs and the value of every option that
# names a file (-o and -s choose the page and the state), however it is
# spelled. The build (the program and every plug-in module it loads) goes
# to build-release, or to TARNWELL_BUILD_DIR; TARNWELL_PROGRAM=PATH runs a
# program built elsewhere instead of building.
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
checkout=$PWD

# The options, from their one source: each name with 1 when it takes a
# value, so that a value is not taken for a log; those whose value is a
# FILE are made absolute from the user's folder.
names=$(awk -f cmake/option-names.awk docs/options.txt)
known=" $(awk '{printf "%s ", $1}' <<<"$names")"
valued=" $(awk '$2 == 1 {printf "%s ", $1}' <<<"$names")"
files=" $(awk '/^-/ { n = split($0, forms, ", ")
                      if (forms[n] ~ / FILE$/) for (i = 1; i <= n; ++i) { split(forms[i], w, " "); printf "%s ", w[1] } }' \
           docs/options.txt)"
takes_value() { [[ $valued == *" $1 "* ]]; }
is_path_option() { [[ $files == *" $1 "* ]]; }
absolute() { case "$1" in /*|-|'') echo "$1" ;; *) echo "$here/$1" ;; esac; }
# A path that names a program with a slash is the user's folder's; a bare
# name is looked up on the PATH.
command_path() { case "$1" in */*) absolute "$1" ;; *) echo "$1" ;; esac; }

# A long option's full name: the program takes any beginning of a name
# that begins no other.
long_name() {
  local name=$1 found="" n
  [[ $known == *" $name "* ]] && { echo "$name"; return; }
  for n in $known; do
    [[ $n == --* && $n == "$name"* ]] || continue
    [ -z "$found" ] || { echo "$name"; return; }  # ambiguous: the program says so
    found=$n
  done
  echo "${found:-$name}"
}

# A valued option last, with no value: the program would take the first
# log for it, and write over it.
no_value() {
  echo "report.sh: option $1 wants a value" >&2
  echo "Try 'report.sh --help' for more information." >&2
  exit 2
}

options=()
logs=()
page=""
state=""
used=1  # the words the last option took
# Keeps an option and its value, noting the page and the state.
add_option() {
  local name=$1 value=$2
  is_path_option "$name" && value=$(absolute "$value")
  case "$name" in -o|--output) page=$value ;; -s|--state) state=$value ;; esac
  options+=("$name" "$value")
}
# --name=VALUE, --name VALUE or a flag, the name perhaps cut short.
long_option() {
  local name
  name=$(long_name "${1%%=*}")
  if ! takes_value "$name"; then
    options+=("$1")
  elif [[ $1 == *=* ]]; then
    add_option "$name" "${1#*=}"
  elif [ $# -gt 1 ]; then
    add_option "$name" "$2"
    used=2
  else
    no_value "$1"
  fi
}
# A cluster of short options (-q, -o FILE, -oFILE, -qoFILE): the first that
# takes a value takes the rest of the cluster, or the next word.
short_options() {
  local cluster=${1#-} flag
  while [ -n "$cluster" ]; do
    flag=-${cluster:0:1}
    cluster=${cluster:1}
    if ! takes_value "$flag"; then
      options+=("$flag")
    elif [ -n "$cluster" ]; then
      add_option "$flag" "$cluster"
      return
    elif [ $# -gt 1 ]; then
      add_option "$flag" "$2"
      used=2
      return
    else
      no_value "$flag"
    fi
  done
}
while [ $# -gt 0 ]; do
  used=1
  case "$1" in
    --) ;;  # options may follow the logs after it, read as before it
    -) logs+=("-") ;;
    --*) long_option "$@" ;;
    -*) short_options "$@" ;;
    *) logs+=("$(absolute "$1")") ;;
  esac
  shift "$used"
done
if [ ${#logs[@]} -eq 0 ]; then
  logs=("$checkout/examples/access.log")
  : "${state:=$checkout/out/sample.state}" "${page:=$checkout/out/sample-report.html}"
fi
: "${state:=$checkout/out/tarnwell.state}" "${page:=$checkout/out/tarnwell-report.html}"
mkdir -p out

program=$(command_path "${TARNWELL_PROGRAM:-}")
if [ -z "$program" ]; then
  build=$checkout/build-release
  [ -z "${TARNWELL_BUILD_DIR:-}" ] || build=$(absolute "$TARNWELL_BUILD_DIR")
  # mimalloc makes large logs faster; without the rights to install it the
  # build keeps the C library's allocator.
  allocator=mimalloc
  ./deps.sh || { allocator=system; echo "report.sh: building with the C library's allocator instead" >&2; }
  [ -x "$build/bin/tarnwell" ] ||
    echo "report.sh: building tarnwell (quiet, into out/build.log; the first build takes a minute)..." >&2
  # The default target of a build without tests: what the package installs,
  # the program with every plug-in module it loads.
  if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF -DTARNWELL_BENCH=OFF \
           -DTARNWELL_ALLOCATOR=$allocator &&
         cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"; } >out/build.log 2>&1; then
    cat out/build.log >&2
    echo "report.sh: the build failed (the output above is also in out/build.log)" >&2
    exit 1
  fi
  program=$build/bin/tarnwell
fi
"$program" --state "$state" --output "$page" "${options[@]}" "${logs[@]}"
# The page went to standard output, or to the file the run wrote.
[ "$page" = "-" ] || echo "Open $page in a browser."
