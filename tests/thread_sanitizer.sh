#!/usr/bin/env bash
# Builds the program and its end-to-end tests with ThreadSanitizer and runs
# them: the reading thread, the parsing threads and the thread that passes
# records to the plug-in must share nothing unsynchronised. A race makes
# the program exit with an error, which fails the test that ran it. The
# referrer and crawler tests run the referrer plug-in's own thread and the
# parsing threads' classifications; the pipeline's tests, a producer far
# ahead of its consumer.
# Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
flags=-fsanitize=thread
# The sanitizer brings its own allocator.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=ON -DTARNWELL_ALLOCATOR=system -DCMAKE_CXX_FLAGS=$flags \
  -DCMAKE_EXE_LINKER_FLAGS=$flags -DCMAKE_SHARED_LINKER_FLAGS=$flags -DCMAKE_MODULE_LINKER_FLAGS=$flags "$@" >/dev/null
cmake --build build-tsan -j "$jobs" --target program_test fault_test path_test log_input_test referrers_test crawlers_test log_parser_test history_replay_test \
  tarnwell tarnwell_plugin tarnwell_referrers tarnwell_history
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(Program|ProgramThreads|Fault|Path|LogInput|Referrers|CrawlersRun|ParsePipeline|HistoryNow)Test\.'
echo "No data race found."
