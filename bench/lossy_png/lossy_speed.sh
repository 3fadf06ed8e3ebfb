#!/usr/bin/env bash
# CPU time of the palette quantiser and the posteriser on a 12-megapixel photograph (one core).
# Needs a Release build: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
build="$here/build/release"
corpus="${TRIMVEX_CORPUS:-$shared/corpus}"
cmake --build "$build" -j2 --target trimvex_core >/dev/null
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
g++ -std=c++17 -O2 -I"$here" "$here/bench/lossy_png/lossy_speed.cpp" \
  "$build/libtrimvex_core.a" "$build/libtrimvex_driver.a" "$build/libtrimvex_core.a" \
  "$build/libtrimvex_encoder.a" "$build/libtrimvex_platform.a" \
  -llodepng -lzopfli $(pkg-config --libs libdeflate lcms2 libpng) -lz -ljpeg -lturbojpeg -fopenmp -lpthread \
  -o "$out/lossy_speed"
for photo in kodim23.png kodim02.png; do
  echo "### $photo tiled to 4000x3000"
  taskset -c 0 "$out/lossy_speed" "$corpus/png/real/$photo" 4000 3000
done
