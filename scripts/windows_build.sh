#!/usr/bin/env bash
# Cross-builds trimvex.exe for 64-bit Windows (and, unless TRIMVEX_TESTS=OFF is given, the test
# programs that run under Wine) in build/windows:
#
#   scripts/windows_build.sh [extra CMake options]
#
# The C libraries come from scripts/windows_deps.sh (built once, then cached); the exe is linked
# statically and needs no DLL beyond Windows' own. `cpack -G ZIP` in build/windows makes the zip.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/windows"
prefix="$build/deps"
"$here/scripts/windows_deps.sh" "$prefix"
cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DTRIMVEX_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine_run.sh" "$@" >/dev/null
cmake --build "$build" -j "${TRIMVEX_JOBS:-$(nproc)}"
