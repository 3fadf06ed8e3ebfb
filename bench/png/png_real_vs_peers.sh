#!/usr/bin/env bash
# Compares trimvex with optipng -o2 and zopflipng -y on fresh copies of the real-world PNG corpus:
# bytes after each tool and CPU seconds (user + system, threads and children included), per file
# and in total. Extra arguments go to trimvex (e.g. -png-s1).
# Usage: bench/png/png_real_vs_peers.sh [trimvex switches...]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
trimvex="${TRIMVEX:-$here/build/release/trimvex}"
corpus="${CORPUS:-$shared/corpus/png/real}"
if [[ ! -x "$trimvex" ]]; then
  echo "build the release binary first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF && cmake --build build/release -j2" >&2
  exit 1
fi
for tool in optipng zopflipng; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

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
    trimvex) /usr/bin/time -f "%U %S" -o "$timing" "$trimvex" "${trimvex_args[@]}" "$copy" >/dev/null 2>&1 || true ;;
    optipng) /usr/bin/time -f "%U %S" -o "$timing" optipng -o2 -quiet "$copy" >/dev/null 2>&1 || true ;;
    zopflipng) /usr/bin/time -f "%U %S" -o "$timing" zopflipng -y "$copy" "$copy" >/dev/null 2>&1 || true ;;
  esac
  echo "$(stat -c %s "$copy") $(awk 'END { printf "%.2f", $1 + $2 }' "$timing")"
}

trimvex_args=("$@")
tools=(trimvex optipng zopflipng)
printf "%-50s %10s" "file" "input"
for tool in "${tools[@]}"; do printf " %12s %8s" "$tool" "cpu s"; done
printf "\n"
declare -A total_bytes total_cpu
total_in=0
for src in "$corpus"/*.png; do
  size=$(stat -c %s "$src")
  total_in=$((total_in + size))
  printf "%-50s %10d" "$(basename "$src")" "$size"
  for tool in "${tools[@]}"; do
    read -r bytes cpu < <(run_tool "$tool" "$src")
    total_bytes[$tool]=$(( ${total_bytes[$tool]:-0} + bytes ))
    total_cpu[$tool]=$(awk -v a="${total_cpu[$tool]:-0}" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
    printf " %12d %8s" "$bytes" "$cpu"
  done
  printf "\n"
done
printf "%-50s %10d" "TOTAL" "$total_in"
for tool in "${tools[@]}"; do printf " %12d %8s" "${total_bytes[$tool]}" "${total_cpu[$tool]}"; done
printf "\n"
