#!/usr/bin/env bash
# Compares trimvex (default run and "-lossless") with Debian's apngopt -z2 on fresh copies of the
# animated-PNG corpus (../shared/corpus/apng and ../shared/corpus/bench/apng): bytes after each tool
# and CPU seconds (user + system, threads included), per file and in total. Tools alternate file by
# file so machine load drifts hit them alike. apngopt always writes a new file; its result counts
# only when smaller than the input (as trimvex replaces only by a smaller file), and a file it
# refuses counts at its input size. Files marked * are valid animations (the format's chunk order,
# sequence numbers and frame count hold); they get their own subtotal, which is the one that counts.
# Beside each trimvex column, its bytes against apngopt's on that file ("ratio"). The lossless
# tools' results are played back frame by frame by bench/apng/apng_frames_same.cpp (an independent
# player) against the input: "px" is "ok" when every shown picture is the same (alpha, and colour
# where alpha is not zero), "ok~" when translucent blends round one 8-bit step apart, "DIFF"
# otherwise, "-" when the file was left as it was.
# Usage: bench/apng/apng_vs_apngopt.sh [folder...]
# TRIMVEX=path picks another trimvex binary (e.g. an older build for a before/after table); TOOLS="trimvex
# trimvex-lossless" leaves apngopt out.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
trimvex="${TRIMVEX:-$here/build/release/trimvex}"
folders=("$@")
[[ ${#folders[@]} -eq 0 ]] && folders=("$shared/corpus/apng" "$shared/corpus/bench/apng")
if [[ ! -x "$trimvex" ]]; then
  echo "build the release binary first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF && cmake --build build/release -j2 --target trimvex" >&2
  exit 1
fi
command -v apngopt >/dev/null || { echo "apngopt is not installed" >&2; exit 1; }
same="$here/build/bench-tools/apng_frames_same"
if [[ ! -x "$same" || "$same" -ot "$here/bench/apng/apng_frames_same.cpp" ]]; then
  mkdir -p "$(dirname "$same")"
  g++ -O2 -std=c++17 "$here/bench/apng/apng_frames_same.cpp" -o "$same" -lz
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LOCALAPPDATA="$work/appdata"
mkdir -p "$LOCALAPPDATA"

# Exit 0 for a valid animation: one acTL before any fcTL and the image data, fcTL/fdAT sequence
# numbers 0, 1, 2..., image data after every fcTL, at most one (full-canvas) fcTL before IDAT,
# and the acTL frame count equal to the fcTL count.
valid_animation() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
pos, W, H = 8, 0, 0
actl, frames, fctls, seq, idat, fdat = False, 0, 0, 0, False, False
open_frame, has_data, open_default, before_idat = False, True, False, False
def bad():
    sys.exit(1)
while pos + 12 <= len(d):
    n, t = struct.unpack('>I4s', d[pos:pos + 8]); c = d[pos + 8:pos + 8 + n]; pos += 12 + n
    if t == b'IHDR':
        W, H = struct.unpack('>II', c[:8])
    elif t == b'acTL':
        if actl or idat or fctls or n != 8: bad()
        actl, frames = True, struct.unpack('>I', c[:4])[0]
    elif t == b'fcTL':
        if not actl or n != 26 or struct.unpack('>I', c[:4])[0] != seq: bad()
        seq += 1
        if open_frame and not has_data: bad()
        s, w, h, x, y = struct.unpack('>IIIII', c[:20])
        if w == 0 or h == 0 or x + w > W or y + h > H or c[24] > 2 or c[25] > 1: bad()
        if not idat:
            if (x, y, w, h) != (0, 0, W, H): bad()
            before_idat = True
        fctls += 1; open_frame, has_data, open_default = True, False, not idat
    elif t == b'IDAT':
        if fdat: bad()
        if open_frame and open_default: has_data = True
        idat = True
    elif t == b'fdAT':
        if not (actl and idat and open_frame and not open_default and n >= 4): bad()
        if struct.unpack('>I', c[:4])[0] != seq: bad()
        seq += 1; has_data = True; fdat = True
    elif t == b'IEND':
        break
sys.exit(0 if actl and idat and fctls and has_data and frames == fctls else 1)
PY
}

# Prints "<bytes> <cpu seconds> <pixel check>" for one tool on a fresh copy of one file.
run_tool() {
  local tool="$1" src="$2" name copy timing out
  name="$(basename "$src")"
  mkdir -p "$work/$tool"
  copy="$work/$tool/$name"
  cp "$src" "$copy"
  chmod u+w "$copy"
  timing="$work/$tool/$name.time"
  case "$tool" in
    trimvex) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" "$copy" >/dev/null 2>&1 || true ;;
    trimvex-lossless) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" -lossless "$copy" >/dev/null 2>&1 || true ;;
    apngopt-z2)
      out="$work/$tool/opt-$name"
      # apngopt reads arguments starting with "/" as options, so it is given relative names.
      (cd "$work/$tool" && /usr/bin/time -f "%U %S" -o "$timing" apngopt -z2 "$name" "opt-$name" >/dev/null 2>&1) || true
      if [[ -s "$out" && $(stat -c %s "$out") -lt $(stat -c %s "$copy") ]]; then cp "$out" "$copy"; fi
      rm -f "$out"
      ;;
  esac
  local check="-"
  if [[ "$tool" != trimvex ]] && ! cmp -s "$src" "$copy"; then
    case "$("$same" "$src" "$copy" 2>/dev/null)" in
      same) check=ok ;;
      "same (blending rounded)") check="ok~" ;;
      *) check=DIFF ;;
    esac
  fi
  echo "$(stat -c %s "$copy") $(awk 'END { printf "%.2f", $1 + $2 }' "$timing") $check"
  rm -f "$copy"
}

read -r -a tools <<< "${TOOLS:-trimvex trimvex-lossless apngopt-z2}"
has_apngopt=0
for tool in "${tools[@]}"; do [[ $tool == apngopt-z2 ]] && has_apngopt=1; done
# The columns of one tool: bytes, CPU, ratio to apngopt (trimvex columns, when apngopt runs) and
# the pixel check (lossless tools).
print_columns() {
  local tool="$1" bytes="$2" cpu="$3" ref="$4" check="$5"
  printf " %16s %6s" "$bytes" "$cpu"
  if [[ $has_apngopt == 1 && $tool != apngopt-z2 ]]; then
    if [[ $ref == header ]]; then printf " %6s" "ratio"; else awk -v t="$bytes" -v a="$ref" 'BEGIN { printf " %6.4f", t / a }'; fi
  fi
  [[ $tool != trimvex ]] && printf " %4s" "$check"
  return 0
}
printf "%-44s %8s" "file (* valid)" "input"
for tool in "${tools[@]}"; do print_columns "$tool" "$tool" "cpu s" header "px"; done
printf "\n"

declare -A total_bytes total_cpu valid_bytes valid_cpu
total_in=0 valid_in=0 valid_count=0 turn=0
for folder in "${folders[@]}"; do
  for src in "$folder"/*.png; do
    size=$(stat -c %s "$src")
    total_in=$((total_in + size))
    valid=0
    if valid_animation "$src"; then
      valid=1
      valid_in=$((valid_in + size))
      valid_count=$((valid_count + 1))
    fi
    declare -A bytes_of=() cpu_of=() check_of=()
    # Rotate the order of the tools from file to file.
    for k in "${!tools[@]}"; do
      tool=${tools[$(( (k + turn) % ${#tools[@]} ))]}
      read -r b c p < <(run_tool "$tool" "$src")
      bytes_of[$tool]=$b
      cpu_of[$tool]=$c
      check_of[$tool]=$p
    done
    turn=$((turn + 1))
    printf "%-44s %8d" "$(basename "$src")$([[ $valid == 1 ]] && echo " *")" "$size"
    for tool in "${tools[@]}"; do
      total_bytes[$tool]=$(( ${total_bytes[$tool]:-0} + ${bytes_of[$tool]} ))
      total_cpu[$tool]=$(awk -v a="${total_cpu[$tool]:-0}" -v b="${cpu_of[$tool]}" 'BEGIN { printf "%.2f", a + b }')
      if [[ $valid == 1 ]]; then
        valid_bytes[$tool]=$(( ${valid_bytes[$tool]:-0} + ${bytes_of[$tool]} ))
        valid_cpu[$tool]=$(awk -v a="${valid_cpu[$tool]:-0}" -v b="${cpu_of[$tool]}" 'BEGIN { printf "%.2f", a + b }')
      fi
      print_columns "$tool" "${bytes_of[$tool]}" "${cpu_of[$tool]}" "${bytes_of[apngopt-z2]:-1}" "${check_of[$tool]}"
    done
    printf "\n"
  done
done
printf "%-44s %8d" "TOTAL (all files)" "$total_in"
for tool in "${tools[@]}"; do
  print_columns "$tool" "${total_bytes[$tool]}" "${total_cpu[$tool]}" "${total_bytes[apngopt-z2]:-1}" ""
done
printf "\n%-44s %8d" "TOTAL valid animations (*, $valid_count)" "$valid_in"
for tool in "${tools[@]}"; do
  print_columns "$tool" "${valid_bytes[$tool]:-0}" "${valid_cpu[$tool]:-0}" "${valid_bytes[apngopt-z2]:-1}" ""
done
printf "\n"
[[ -n "${valid_bytes[apngopt-z2]:-}" ]] || exit 0
for tool in trimvex trimvex-lossless; do
  awk -v t="${valid_bytes[$tool]:-0}" -v a="${valid_bytes[apngopt-z2]:-1}" -v tc="${valid_cpu[$tool]:-0}" \
    -v ac="${valid_cpu[apngopt-z2]:-1}" -v name="$tool" \
    'BEGIN { printf "%s / apngopt -z2 on the valid animations: bytes %.4f, CPU %.2f\n", name, t / a, tc / ac }'
done
