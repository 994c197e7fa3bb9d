#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time, starting from
# its seed corpus in fuzz/corpus/. A crash, a leak or a failed check stops
# the script with a non-zero status and leaves the input that caused it in
# build-fuzz/findings/.
#
#   fuzz/run.sh [SECONDS-PER-TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=$(nproc 2>/dev/null || echo 2)
command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is needed" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=OFF \
  -DTARNWELL_SANITIZE=ON -DTARNWELL_FUZZ=ON "${@:2}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target log_parser_fuzzer format_string_fuzzer json_line_fuzzer w3c_line_fuzzer state_file_fuzzer \
  table_stream_fuzzer report_row_fuzzer

mkdir -p build-fuzz/findings
for target in log_parser format_string json_line w3c_line state_file table_stream report_row; do
  # The corpus grows while fuzzing: work on a copy, keep the repository's.
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  cp fuzz/corpus/$target/* "$work/"
  echo "fuzzing $target for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" "$work" >/dev/null 2>"build-fuzz/$target.log" ||
    { tail -n 40 "build-fuzz/$target.log"; echo "fuzz/run.sh: $target failed" >&2; exit 1; }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss" "build-fuzz/$target.log" | tr '\n' ' '
  echo
done
echo "No fuzz target failed."
