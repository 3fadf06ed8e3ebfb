#!/usr/bin/env bash
# 16-bit PNGs under "-lossless -strip" against zopflipng -y and ECT -9 -strip, on fresh copies of the
# 16-bit files of the bench set and the PNG suite: bytes after each tool and CPU seconds (user +
# system, threads included), per file and in total, with ratios to ECT. Tools alternate file by
# file. TRIMVEX_BEFORE=<binary> adds an older trimvex as a first column.
# Usage: bench/png/sixteen_bit_vs_peers.sh [extra trimvex switches...]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
trimvex="${TRIMVEX:-$here/build/release/trimvex}"
ect="${ECT:-$shared/tools/ect}"
corpus="$shared/corpus"
if [[ ! -x "$trimvex" ]]; then
  echo "build the release binary first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF && cmake --build build/release -j2 --target trimvex" >&2
  exit 1
fi
command -v zopflipng >/dev/null || { echo "zopflipng is not installed" >&2; exit 1; }
[[ -x "$ect" ]] || { echo "no ECT at $ect" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=()
for src in "$corpus"/bench/png/*.png "$corpus"/png/suite/*.png; do
  if file "$src" | grep -q "16-bit"; then files+=("$src"); fi
done

# Prints "<bytes> <cpu seconds>" for one tool on a fresh copy of one file.
run_tool() {
  local tool="$1" src="$2" name copy timing
  name="$(basename "$src")"
  mkdir -p "$work/$tool"
  copy="$work/$tool/$name"
  cp "$src" "$copy"
  chmod u+w "$copy"
  timing="$work/$tool/$name.time"
  case "$tool" in
    before) /usr/bin/time -f "%U %S" -o "$timing" "$TRIMVEX_BEFORE" -lossless -strip "${trimvex_args[@]}" "$copy" >/dev/null 2>&1 || true ;;
    trimvex) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" -lossless -strip "${trimvex_args[@]}" "$copy" >/dev/null 2>&1 || true ;;
    zopflipng) /usr/bin/time -f "%U %S" -o "$timing" zopflipng -y "$copy" "$copy" >/dev/null 2>&1 || true ;;
    ect) /usr/bin/time -f "%U %S" -o "$timing" "$ect" -9 -strip "$copy" >/dev/null 2>&1 || true ;;
  esac
  echo "$(stat -c %s "$copy") $(awk 'END { printf "%.2f", $1 + $2 }' "$timing")"
}

trimvex_args=("$@")
tools=()
[[ -n "${TRIMVEX_BEFORE:-}" ]] && tools+=(before)
tools+=(trimvex zopflipng ect)
printf "%-34s %9s" "file" "input"
for tool in "${tools[@]}"; do printf " %10s %7s" "$tool" "cpu s"; done
printf "\n"
declare -A total_bytes total_cpu
total_in=0
for src in "${files[@]}"; do
  size=$(stat -c %s "$src")
  total_in=$((total_in + size))
  printf "%-34s %9d" "$(basename "$src")" "$size"
  for tool in "${tools[@]}"; do
    read -r bytes cpu < <(run_tool "$tool" "$src")
    total_bytes[$tool]=$(( ${total_bytes[$tool]:-0} + bytes ))
    total_cpu[$tool]=$(awk -v a="${total_cpu[$tool]:-0}" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    printf " %10d %7s" "$bytes" "$cpu"
  done
  printf "\n"
done
printf "%-34s %9d" "TOTAL" "$total_in"
for tool in "${tools[@]}"; do printf " %10d %7s" "${total_bytes[$tool]}" "${total_cpu[$tool]}"; done
printf "\n%-34s %9s" "ratio to ECT -9 (bytes, cpu)" ""
for tool in "${tools[@]}"; do
  awk -v b="${total_bytes[$tool]}" -v eb="${total_bytes[ect]}" -v c="${total_cpu[$tool]}" -v ec="${total_cpu[ect]}" \
    'BEGIN { printf " %10.4f %7.2f", b / eb, (ec > 0 ? c / ec : 0) }'
done
printf "\n"
