#!/usr/bin/env bash
# Our deflate encoder against Zopfli on the filtered scanlines of PNG files (default: the bench set
# and the real PNGs of the shared corpus). Prints bytes and CPU seconds per file and in total.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target trimvex_encoder trimvex_deflate >/dev/null
bin="$build/deflate_vs_zopfli"
g++ -std=c++17 -O2 -I"$here" -I/usr/include/zopfli "$here/bench/deflate/deflate_vs_zopfli.cpp" -o "$bin" \
  "$build/libtrimvex_encoder.a" "$build/libtrimvex_deflate.a" "$build/libtrimvex_platform.a" \
  -lzopfli -lz -pthread
if [[ $# -eq 0 ]]; then
  set -- "$shared/corpus/bench/png" "$shared/corpus/png/real"
fi
echo "load average before: $(cut -d" " -f1-3 /proc/loadavg) on $(nproc) cores"
"$bin" "$@"
echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"
