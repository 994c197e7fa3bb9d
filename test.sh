#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Extra arguments go to
# CMake (CI passes -DTARNWELL_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")"
# Without the rights to install mimalloc, the tests run with the C
# library's allocator.
allocator=mimalloc
./deps.sh || { allocator=system; echo "test.sh: building with the C library's allocator instead" >&2; }
jobs=$(nproc 2>/dev/null || echo 2)

run() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=ON -DTARNWELL_ALLOCATOR="$allocator" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs"
}

run build "$@"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run build-sanitize -DTARNWELL_SANITIZE=ON "$@"
echo "All tests passed."
