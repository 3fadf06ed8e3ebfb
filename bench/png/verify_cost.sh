#!/usr/bin/env bash
# CPU share of the result checks at the default level on the PNG bench sets (one thread, one core):
# per file the engine call's CPU seconds and the seconds spent checking its result.
# Needs a Release build: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF
# Usage: bench/png/verify_cost.sh [DIR...]   (default: the corpus folders bench/png and png/real)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
build="$here/build/release"
corpus="${TRIMVEX_CORPUS:-$shared/corpus}"
cmake --build "$build" -j2 --target trimvex_core trimvex_deflate trimvex_platform >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -I"$here" "$here/bench/png/verify_cost.cpp" \
  "$build/libtrimvex_core.a" "$build/libtrimvex_encoder.a" "$build/libtrimvex_deflate.a" "$build/libtrimvex_platform.a" \
  -llodepng -lzopfli $(pkg-config --libs libdeflate lcms2 libpng) -lz -ljpeg -lturbojpeg -lmd -fopenmp -lpthread \
  -o "$out/verify_cost"
if [[ $# -eq 0 ]]; then set -- "$corpus/bench/png" "$corpus/png/real"; fi
taskset -c 0 "$out/verify_cost" "$@"
