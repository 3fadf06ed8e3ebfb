#!/usr/bin/env bash
# Encoder back-end table: bytes and wall time of the default encode for every deflate preset on a
# folder of PNG files (default: the corpus' real photographs and screenshots), and Zopfli (5,1,2)
# against (5,2,2) to show the thread speed-up. Pass "--no-zopfli" to skip the slow part.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
folder="${1:-$shared/corpus/png/real}"
zopfli="zopfli"
[[ "${2:-}" == "--no-zopfli" || "${1:-}" == "--no-zopfli" ]] && zopfli=""
[[ "$folder" == "--no-zopfli" ]] && folder="$shared/corpus/png/real"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target trimvex_encoder trimvex_deflate >/dev/null
bin="$build/encoder_bench"
g++ -std=c++17 -O2 -I"$here" -I/usr/include/zopfli "$here/bench/png/encoder_bench.cpp" -o "$bin" \
  "$build/libtrimvex_encoder.a" "$build/libtrimvex_deflate.a" "$build/libtrimvex_platform.a" \
  -llodepng -lzopfli -ldeflate -lz -fopenmp -pthread
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) on $(nproc) cores"
"$bin" "$folder" $zopfli
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
