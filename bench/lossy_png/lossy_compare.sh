#!/usr/bin/env bash
# Bytes, chosen mode, PSNR and SSIM (composed on white) of trimvex's default run and of pngquant's
# default settings on fresh copies of the many-colour images of the corpus. Switches given to the
# script (e.g. -q=50) are passed to trimvex.
# Needs a Release build: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
build="$here/build/release"
corpus="${TRIMVEX_CORPUS:-$shared/corpus}"
cmake --build "$build" -j2 >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -I"$here" "$here/bench/lossy_png/lossy_metrics.cpp" \
  "$build/libtrimvex_core.a" "$build/libtrimvex_driver.a" "$build/libtrimvex_core.a" \
  "$build/libtrimvex_encoder.a" "$build/libtrimvex_deflate.a" "$build/libtrimvex_platform.a" \
  -llodepng -lzopfli $(pkg-config --libs libdeflate lcms2 libpng) -lz -ljpeg -lturbojpeg -fopenmp -lpthread \
  -o "$work/lossy_metrics"

files="kodim02.png kodim23.png lorem_ipsum_screenshot.png Transparency.png
  tango-icon-address-book-new-128-rsvg-convert.png tango-icon-address-book-new-32.png"
echo "| image | input bytes | trimvex bytes | mode | PSNR dB | SSIM | CPU s | pngquant bytes | PSNR dB | SSIM |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for f in $files; do
  src="$corpus/png/real/$f"
  mkdir -p "$work/t" "$work/q"
  cp "$src" "$work/t/$f" && chmod u+w "$work/t/$f"
  cpu="$( { /usr/bin/time -f '%U %S' "$build/trimvex" "$@" "$work/t/$f" >/dev/null; } 2>&1 | awk '{print $1 + $2}')"
  read -r mode tp ts <<<"$("$work/lossy_metrics" "$src" "$work/t/$f" || true)"
  if pngquant --force --output "$work/q/$f" -- "$src" 2>/dev/null; then
    read -r _ qp qs <<<"$("$work/lossy_metrics" "$src" "$work/q/$f" || true)"
    qb="$(stat -c %s "$work/q/$f")"
  else
    qp="-" qs="-" qb="refused"
  fi
  echo "| $f | $(stat -c %s "$src") | $(stat -c %s "$work/t/$f") | $mode | $tp | $ts | $cpu | $qb | $qp | $qs |"
done
