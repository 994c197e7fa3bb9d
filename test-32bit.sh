#!/usr/bin/env bash
# Builds everything as 32-bit x86 (-m32) and runs every test there, then
# checks that a state file written by the 64-bit build is read by the 32-bit
# one with the same counts, and the other way round. Needs g++-multilib,
# zlib and simdjson for i386 and GoogleTest's sources (Debian: g++-multilib,
# zlib1g-dev:i386, libsimdjson14:i386, googletest); .ci/setup installs them.
# It keeps the C library's allocator (Debian's mimalloc for i386 is not
# installed). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
gtest_src=${GTEST_SOURCE:-/usr/src/googletest}

cmake -S . -B build-32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=ON \
  -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32 \
  -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_MODULE_LINKER_FLAGS=-m32 \
  -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu -DTARNWELL_ALLOCATOR=system -DTARNWELL_GTEST_SOURCE="$gtest_src" "$@" >/dev/null
cmake --build build-32 -j "$jobs"
# The ELF class byte: 1 for a 32-bit program.
[ "$(od -An -tx1 -j4 -N1 build-32/bin/tarnwell | tr -d ' ')" = 01 ] ||
  { echo "test-32bit.sh: the build is not 32-bit" >&2; exit 1; }
ctest --test-dir build-32 --output-on-failure --no-tests=error -j "$jobs"

# The 64-bit build, for the state files that cross over.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TESTS=ON "$@" >/dev/null
cmake --build build -j "$jobs" --target tarnwell tarnwell_plugin
tests/cross_platform_state.sh build/bin/tarnwell build-32/bin/tarnwell
echo "All 32-bit tests passed."
