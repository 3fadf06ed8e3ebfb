#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
build="$here/build/asan"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIMVEX_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
# The Python module is tested from the plain release tree (see tests/python/run.sh); built here
# first so that the test itself only tests.
release="$here/build/release"
cmake -S "$here" -B "$release" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$release" -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -LE windows "$@"

# Race detection: clang with LLVM's OpenMP runtime (whose tool library annotates it for
# ThreadSanitizer), holding only the binary and the race test, optimised and without full debug
# information to keep it quick. (Its own folder: an older build/tsan may hold a gcc configuration.)
tsan="$here/build/tsan-clang"
cmake -S "$here" -B "$tsan" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRIMVEX_TSAN=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build "$tsan" -j "$(nproc)" --target test_race
ctest --test-dir "$tsan" --output-on-failure "$@"

# The Windows exe: cross-built with MinGW-w64 (its C libraries from Debian's source packages, built
# once and cached under ~/.cache/trimvex), then tested under Wine: the test programs shared with
# the POSIX platform layer, and the exe itself held against this build's binary.
# Every Windows program of the run goes through scripts/wine_run.sh into one prefix and one Wine
# server, started here and stopped when the run ends; the tests share it and run side by side.
"$here/scripts/windows_build.sh"
export TRIMVEX_WINDOWS_REQUIRED=1
"$here/scripts/wine_run.sh" --start-server
trap '"$here/scripts/wine_run.sh" --stop-server' EXIT
ctest --test-dir "$here/build/windows" --output-on-failure -j "$(nproc)" "$@"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L windows "$@"
