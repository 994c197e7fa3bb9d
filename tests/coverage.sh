#!/usr/bin/env bash
# Builds everything with gcc's --coverage into build-coverage, runs the
# whole ctest suite there and prints, for the files that hold the error
# paths of writing, locking and reading files, of the state's entries, of
# the plug-in modules and of the referrer plug-in's thread, each line that no test
# reached (gcov's "#####", and "=====" for a line reached only on the way
# of an exception), and, marked "in part", each line that tests reached
# but whose one-line branch to a throw, return, continue or break they did
# not all take (gcov's "N*"; a line whose only untaken part is an
# exception's clean-up shows there too). A test that fails does not stop
# the report: what it reached still counts. Not run in CI: it only reports.
#   tests/coverage.sh [CMAKE ARGUMENT]...
# A build inflates gzip with one library, and only its inflater's lines are
# counted: -DTARNWELL_INFLATER=zlib reports zlib's where ISA-L is found.
# TARNWELL_JOBS sets the build's and the tests' parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARNWELL_JOBS:-3}
build=build-coverage
files=(
  app/files/Env.cpp
  app/files/FileIO.cpp
  app/run/StateLock.cpp
  app/input/LogSource.cpp
  app/input/Inflater.cpp
  app/run/RunPaths.cpp
  app/run/DispatchLane.cpp
  app/input/InputLedger.cpp
  app/state/RunTotals.cpp
  app/tally/InstanceSet.cpp
  app/tally/InstanceStates.cpp
  host/internal/PluginRegistry.cpp
)
flags=--coverage
# Without optimisation each line is its own in the counts.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTARNWELL_TESTS=ON -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" "$@" >/dev/null
cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
find "$build" -name '*.gcda' -delete
# The path tests run again as the user nobody (tests/as_plain_user.sh),
# whose counts go to the same files: they are made writable for all.
chmod -R a+rwX "$build"
status=0
(umask 0 && ctest --test-dir "$build" -j "$jobs" >"$build/ctest.log" 2>&1) || status=$?
tail -3 "$build/ctest.log"

total=0
for file in "${files[@]}"; do
  # The library's own objects: app/files/Env.cpp is counted in
  # build-coverage/app/CMakeFiles/tarnwell_app.dir/files/Env.cpp.gcda.
  data=$(find "$build/${file%%/*}" -path "*.dir/${file#*/}.gcda" | head -1)
  if [ -z "$data" ]; then
    echo "$file: no test reached it (no counts of it in $build)"
    continue
  fi
  # gcov's text, on standard output: "COUNT: LINE: SOURCE" for each line.
  unreached=$(cd "$(dirname "$data")" && gcov --stdout "$(basename "$data")" 2>/dev/null |
    awk -v file="$file" -F: '
      $3 == "Source" { keep = index($4, file) > 0 }
      function show(mark) {
        line = $2; gsub(/ /, "", line)
        text = $0; sub(/^[^:]*:[^:]*:/, "", text)
        print file ":" line ":" mark text
      }
      keep && $1 ~ /^ *(#####|=====)$/ { show("") }
      keep && $1 ~ /^ *[0-9]+\*$/ && $0 ~ /(if \(|\?).*(throw|return|continue|break)/ { show(" (in part)") }')
  count=$(printf '%s' "$unreached" | grep -c . || true)
  total=$((total + count))
  echo "== $file: $count lines not reached"
  [ -z "$unreached" ] || printf '%s\n' "$unreached"
done
echo "$total lines of those files not reached; the suite exited $status"
