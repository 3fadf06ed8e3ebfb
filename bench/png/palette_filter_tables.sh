#!/usr/bin/env bash
# Prints the palette-mode and filter-strategy tables for the corpus (release build).
#   bench/png/palette_filter_tables.sh [palette|filters|all]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$root/../shared"
[[ -d "$shared" ]] || shared="$root/../../shared"
corpus="${TRIMVEX_CORPUS:-$shared/corpus}"
build="$root/build/release"
what="${1:-all}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target trimvex_encoder trimvex_deflate >/dev/null
libs=("$build/libtrimvex_encoder.a" "$build/libtrimvex_deflate.a" "$build/libtrimvex_platform.a" -llodepng -lzopfli -ldeflate -lz -fopenmp -lpthread)
for prog in palette_mode_bytes filter_strategy_bytes; do
  g++ -std=c++17 -O2 -I"$root" "$root/bench/png/$prog.cpp" "${libs[@]}" -o "$build/$prog"
done
if [[ "$what" == palette || "$what" == all ]]; then
  echo "== palette modes: suite and real =="
  "$build/palette_mode_bytes" "$corpus"/png/suite/*.png "$corpus"/png/real/*.png
fi
if [[ "$what" == filters || "$what" == all ]]; then
  echo "== filter strategies: real =="
  "$build/filter_strategy_bytes" "$corpus"/png/real/*.png
fi
