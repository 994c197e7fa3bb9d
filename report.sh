#!/usr/bin/env bash
# Builds the program and writes the error report of a log: the bundled
# sample when no log is named. Usage: ./report.sh [LOG]... [-- OPTION...]
# The page goes to out/tarnwell-report.html, the counts to out/tarnwell.state.
set -euo pipefail
cd "$(dirname "$0")"
logs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    /*|-) logs+=("$1") ;;
    *) logs+=("$OLDPWD/$1") ;;
  esac
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#logs[@]} -gt 0 ] || logs=(examples/access.log)

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTARNWELL_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc 2>/dev/null || echo 2)" --target tarnwell tarnwell_plugin >/dev/null
mkdir -p out
build-release/bin/tarnwell --state out/tarnwell.state --output out/tarnwell-report.html "$@" "${logs[@]}"
echo "Open $(pwd)/out/tarnwell-report.html in a browser."
