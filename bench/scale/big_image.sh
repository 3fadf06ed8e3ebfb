#!/bin/bash
# One big image at the default lossless level: does it use both cores, and how much memory?
# Makes a 16-megapixel RGB image (the bench set's 2048 x 2048 wallpaper scaled 2x with Pillow) in a
# temporary folder, runs the Release binary on a copy under /usr/bin/time -v and prints CPU, wall,
# wall/CPU, peak RSS, bytes per pixel, output size, the load average and a libpng pixel check.
#
#   bench/scale/big_image.sh [-b BINARY] [-t] [SCALE...]
#     SCALE  1 = the 4-megapixel original, 2 = 16 megapixels (default: 2); 0.25 for a quick check
#     -b     binary to run (default: build/release/trimvex); several -b run alternately
#     -t     also sample VmRSS every 0.5 s and print where the peak fell (MB@seconds after start),
#            and the CPU seconds of every thread above 0.5 s (the critical path on an idle machine
#            is at least the largest)
#     -r N   rounds (each binary once per round, alternating; default 1)
# Build first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF &&
#              cmake --build build/release -j2 --target trimvex
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# The shared folder beside the clone, or beside the folder of worktrees.
SHARED="$ROOT/../shared"
[ -d "$SHARED" ] || SHARED="$ROOT/../../shared"
SOURCE="$SHARED/corpus/bench/png/wallpaper-truchet-2048.png"
PYTHON=/usr/bin/python3  # Debian's interpreter, which has python3-pil
BINARIES=()
TRACE=0
ROUNDS=1
while getopts "b:tr:" opt; do
  case $opt in
    b) BINARIES+=("$(realpath "$OPTARG")") ;;
    t) TRACE=1 ;;
    r) ROUNDS=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ ${#BINARIES[@]} -eq 0 ] && BINARIES=("$ROOT/build/release/trimvex")
SCALES=("$@")
[ ${#SCALES[@]} -eq 0 ] && SCALES=(2)

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

SAME="$ROOT/build/bench-tools/png_pixels_same"
if [ ! -x "$SAME" ] || [ "$SAME" -ot "$ROOT/bench/png/png_pixels_same.cpp" ]; then
  mkdir -p "$(dirname "$SAME")"
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 "$ROOT/bench/png/png_pixels_same.cpp" -o "$SAME" $(pkg-config --cflags --libs libpng)
fi

make_image() {  # scale -> path of the input image
  local out="$WORK/big-$1.png"
  "$PYTHON" - "$SOURCE" "$out" "$1" <<'EOF'
import sys
from PIL import Image
src, out, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
im = Image.open(src).convert("RGB")
if scale != 1:
    im = im.resize((round(im.width * scale), round(im.height * scale)), Image.BICUBIC)
im.save(out, optimize=False, compress_level=6)
EOF
  echo "$out"
}

# The maximum VmRSS seen while the process runs, and when (seconds after its start); also the
# CPU seconds of each thread as last seen (threads that end between two samples lose up to 0.5 s).
trace_rss() {  # pid out
  local pid=$1 out=$2 t=0 peak=0 at=0 rss tid ticks
  declare -A cpu=()
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ] && [ "$rss" -gt "$peak" ]; then peak=$rss; at=$t; fi
    echo "$t ${rss:-0}" >>"$out.series"
    for stat in /proc/"$pid"/task/*/stat; do
      read -r tid ticks < <(awk '{print $1, $14 + $15}' "$stat" 2>/dev/null) || continue
      [ -n "$tid" ] && cpu[$tid]=$ticks
    done
    sleep 0.5
    t=$(awk -v t="$t" 'BEGIN {print t + 0.5}')
  done
  echo "$peak $at" >"$out"
  local hz
  hz=$(getconf CLK_TCK)
  for tid in "${!cpu[@]}"; do
    awk -v tid="$tid" -v pid="$pid" -v c="${cpu[$tid]}" -v hz="$hz" \
      'BEGIN {printf "%.1f\n", c / hz}'
  done | sort -gr >"$out.threads"
}

printf '%-6s %-28s %9s %8s %8s %8s %8s %6s %10s %10s %-5s %s\n' \
  image binary cpu_s wall_s wall/cpu rss_MB B/px load1 in_bytes out_bytes same trace
for scale in "${SCALES[@]}"; do
  input=$(make_image "$scale")
  pixels=$("$PYTHON" -c "from PIL import Image; im=Image.open('$input'); print(im.width*im.height)")
  for ((round = 0; round < ROUNDS; ++round)); do
    for bin in "${BINARIES[@]}"; do
      copy="$WORK/run.png"
      cp "$input" "$copy"
      chmod 644 "$copy"
      load=$(cut -d' ' -f1 /proc/loadavg)
      /usr/bin/time -v -o "$WORK/time.txt" "$bin" -lossless -strip "$copy" >/dev/null 2>"$WORK/err.txt" &
      timepid=$!
      peak_at="-"
      if [ "$TRACE" = 1 ]; then
        sleep 0.2
        child=$(pgrep -P "$timepid" | head -1 || true)
        rm -f "$WORK/trace" "$WORK/trace.series"
        [ -n "$child" ] && trace_rss "$child" "$WORK/trace" &
        tracer=$!
      fi
      wait "$timepid" || true
      if [ "$TRACE" = 1 ]; then
        wait "$tracer" || true
        [ -f "$WORK/trace" ] && peak_at=$(awk '{printf "%.0fMB@%s", $1/1024, $2}' "$WORK/trace")
        # CPU seconds of every thread above 0.5 s, largest first.
        [ -f "$WORK/trace.threads" ] && peak_at="$peak_at threads_s=$(awk '{c = $NF} c > 0.5 {o = o (o ? "," : "") c} \
          END {print o}' "$WORK/trace.threads")"
        [ -f "$WORK/trace.series" ] && cp "$WORK/trace.series" "$ROOT/build/bench-tools/rss-$scale-$(basename "$(dirname "$bin")").txt"
      fi
      user=$(awk -F': ' '/User time/ {print $2}' "$WORK/time.txt")
      sys=$(awk -F': ' '/System time/ {print $2}' "$WORK/time.txt")
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$WORK/time.txt")
      rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$WORK/time.txt")
      same=no
      "$SAME" "$input" "$copy" && same=yes
      awk -v u="$user" -v s="$sys" -v w="$wall" -v r="$rss" -v p="$pixels" -v l="$load" \
          -v name="$(basename "$(dirname "$(dirname "$bin")")")/$(basename "$(dirname "$bin")")" \
          -v img="${scale}x" -v ib="$(stat -c %s "$input")" -v ob="$(stat -c %s "$copy")" \
          -v same="$same" -v at="$peak_at" 'BEGIN {
        n = split(w, parts, ":"); secs = 0
        for (i = 1; i <= n; ++i) secs = secs * 60 + parts[i]
        cpu = u + s
        printf "%-6s %-28s %9.1f %8.1f %8.2f %8.1f %8.2f %6s %10d %10d %-5s %s\n",
               img, name, cpu, secs, secs / cpu, r / 1024, r * 1024 / p, l, ib, ob, same, at
      }'
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
