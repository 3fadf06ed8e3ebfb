#!/usr/bin/env bash
# Compares trimvex (default run and "-lossless") with Debian's apngopt on fresh copies of the
# animated-PNG corpus: bytes after each tool and CPU seconds (user + system, threads included), per
# file and in total. apngopt always writes a new file; its result counts only when smaller than the
# input (as trimvex replaces only by a smaller file), and a file it refuses counts at its input size.
# With --promoted, animations whose default image is not part of the animation (which the engine
# refuses) are first rewritten with their first frame as the default image, the form it accepts.
# Files marked * are those the engine's chunk scan accepts; they get their own subtotal.
# Usage: bench/apng_vs_apngopt.sh [--promoted]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
trimvex="${TRIMVEX:-$here/build/release/trimvex}"
corpus="${CORPUS:-$here/../shared/corpus/apng}"
if [[ ! -x "$trimvex" ]]; then
  echo "build the release binary first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF && cmake --build build/release -j2" >&2
  exit 1
fi
command -v apngopt >/dev/null || { echo "apngopt is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [[ "${1:-}" == "--promoted" ]]; then
  mkdir -p "$work/corpus"
  python3 - "$corpus" "$work/corpus" <<'PY'
import os, struct, sys, zlib
src, dst = sys.argv[1], sys.argv[2]
def chunks(d):
    pos, out = 8, []
    while pos + 12 <= len(d):
        n, t = struct.unpack('>I4s', d[pos:pos + 8])
        out.append([t, bytearray(d[pos + 8:pos + 8 + n])])
        pos += 12 + n
        if t == b'IEND':
            break
    return out
def chunk(t, data):
    return struct.pack('>I', len(data)) + t + bytes(data) + struct.pack('>I', zlib.crc32(t + bytes(data)) & 0xffffffff)
for name in sorted(os.listdir(src)):
    d = open(os.path.join(src, name), 'rb').read()
    cs = chunks(d)
    types = [c[0] for c in cs]
    out = d
    if b'IDAT' in types and b'fcTL' in types and types.index(b'fcTL') > types.index(b'IDAT'):
        first, seq, in_first, o = types.index(b'fcTL'), 0, False, bytearray(d[:8])
        for i, (t, data) in enumerate(cs):
            if t == b'IDAT':
                continue
            if t == b'fcTL':
                in_first = i == first
            if t in (b'fcTL', b'fdAT') and len(data) >= 4:
                if t == b'fdAT' and in_first:
                    t, data = b'IDAT', data[4:]
                else:
                    data[0:4] = struct.pack('>I', seq)
                    seq += 1
            o += chunk(t, data)
        out = bytes(o)
    open(os.path.join(dst, name), 'wb').write(out)
PY
  corpus="$work/corpus"
fi

# Prints "<bytes> <cpu seconds>" for one tool on a fresh copy of one file.
run_tool() {
  local tool="$1" src="$2" name copy timing size out
  name="$(basename "$src")"
  mkdir -p "$work/$tool"
  copy="$work/$tool/$name"
  cp "$src" "$copy"
  chmod u+w "$copy"
  timing="$work/$tool/$name.time"
  case "$tool" in
    trimvex) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" "$copy" >/dev/null 2>&1 || true ;;
    trimvex-lossless) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" -lossless "$copy" >/dev/null 2>&1 || true ;;
    apngopt)
      out="$work/$tool/opt-$name"
      # apngopt reads arguments starting with "/" as options, so it is given relative names.
      (cd "$work/$tool" && /usr/bin/time -f "%U %S" -o "$timing" apngopt "$name" "opt-$name" >/dev/null 2>&1) || true
      if [[ -s "$out" && $(stat -c %s "$out") -lt $(stat -c %s "$copy") ]]; then cp "$out" "$copy"; fi
      ;;
  esac
  size=$(stat -c %s "$copy")
  echo "$size $(awk 'END { printf "%.2f", $1 + $2 }' "$timing")"
}

tools=(trimvex trimvex-lossless apngopt)
printf "%-42s %8s" "file" "input"
for tool in "${tools[@]}"; do printf " %16s %6s" "$tool" "cpu s"; done
printf "\n"
# Exit 0 when the engine's chunk scan accepts the animation: acTL, fcTL and fdAT present and some
# IDAT directly after an fcTL (the default image is the first frame).
accepted_by_scan() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
pos, seen, prev, starts = 8, set(), None, False
while pos + 12 <= len(d):
    n, t = struct.unpack('>I4s', d[pos:pos + 8])
    seen.add(t)
    if t == b'IDAT' and prev == b'fcTL':
        starts = True
    prev, pos = t, pos + 12 + n
sys.exit(0 if {b'acTL', b'fcTL', b'fdAT'} <= seen and starts else 1)
PY
}

declare -A total_bytes total_cpu accepted_bytes accepted_cpu
total_in=0
accepted_in=0
accepted_count=0
for src in "$corpus"/*.png; do
  size=$(stat -c %s "$src")
  total_in=$((total_in + size))
  accepted=0
  if accepted_by_scan "$src"; then
    accepted=1
    accepted_in=$((accepted_in + size))
    accepted_count=$((accepted_count + 1))
  fi
  printf "%-42s %8d" "$(basename "$src")$([[ $accepted == 1 ]] && echo " *")" "$size"
  for tool in "${tools[@]}"; do
    read -r bytes cpu < <(run_tool "$tool" "$src")
    total_bytes[$tool]=$(( ${total_bytes[$tool]:-0} + bytes ))
    total_cpu[$tool]=$(awk -v a="${total_cpu[$tool]:-0}" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    if [[ $accepted == 1 ]]; then
      accepted_bytes[$tool]=$(( ${accepted_bytes[$tool]:-0} + bytes ))
      accepted_cpu[$tool]=$(awk -v a="${accepted_cpu[$tool]:-0}" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    fi
    printf " %16d %6s" "$bytes" "$cpu"
  done
  printf "\n"
done
printf "%-42s %8d" "TOTAL" "$total_in"
for tool in "${tools[@]}"; do printf " %16d %6s" "${total_bytes[$tool]}" "${total_cpu[$tool]}"; done
printf "\n"
printf "%-42s %8d" "TOTAL accepted by the chunk scan (*, $accepted_count)" "$accepted_in"
for tool in "${tools[@]}"; do printf " %16d %6s" "${accepted_bytes[$tool]:-0}" "${accepted_cpu[$tool]:-0}"; done
printf "\n"
awk -v l="${total_bytes[trimvex-lossless]}" -v a="${total_bytes[apngopt]}" \
  'BEGIN { printf "trimvex -lossless against apngopt: %.1f %% smaller in total\n", (1 - l / a) * 100 }'
awk -v l="${accepted_bytes[trimvex-lossless]:-0}" -v a="${accepted_bytes[apngopt]:-1}" \
  'BEGIN { printf "trimvex -lossless against apngopt on the accepted files: %.1f %% smaller\n", (1 - l / a) * 100 }'
