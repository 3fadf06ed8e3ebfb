#!/usr/bin/env bash
# Builds the release encoder library and times every palette mode on a 4-megapixel, 256-colour image.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target trimvex_encoder >/dev/null
g++ -std=c++17 -O2 -I"$root" "$root/bench/png/palette_order_speed.cpp" "$build/libtrimvex_encoder.a" \
  -o "$build/palette_order_speed"
"$build/palette_order_speed"
