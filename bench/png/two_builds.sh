#!/usr/bin/env bash
# Two trimvex builds side by side on the bench PNGs and the real PNGs, file by file: each file is
# copied fresh for both, the two run one after the other (the order alternating from file to file,
# so that machine load drifts hit them alike), and a markdown table gives bytes and CPU (user +
# system of the child) per file with the totals and ratios.
#
#   bench/png/two_builds.sh OLD_BINARY NEW_BINARY [switches...]   (default: -lossless -strip)
#
# CPU differences of a few per cent between builds can come from where the linker puts the hot
# loops of the deflate encoder alone (seen: 7 % on the whole set for a change that did not touch
# them). To compare CPU, build both trees with the same function alignment, e.g.
#   cmake -S . -B build/al64 -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF -DCMAKE_CXX_FLAGS=-falign-functions=64
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,12p' "$0"; exit 2; }
old=$(realpath "$1"); new=$(realpath "$2"); shift 2
[ $# -gt 0 ] || set -- -lossless -strip
here="$(cd "$(dirname "$0")/../.." && pwd)"
shared="${TRIMVEX_SHARED:-}"
if [ -z "$shared" ]; then
  for p in "$here/../shared" "$here/../../shared"; do [ -d "$p/corpus" ] && { shared="$p"; break; }; done
fi
corpus="$shared/corpus"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
echo "switches: $*"
echo
echo "| file | old bytes | new bytes | new - old | old CPU s | new CPU s |"
echo "|---|---:|---:|---:|---:|---:|"
i=0 ob=0 nb=0
oc=0 nc=0
for f in "$corpus"/bench/png/*.png "$corpus"/png/real/*.png; do
  i=$((i + 1))
  for side in old new; do cp "$f" "$work/$side.png"; chmod u+w "$work/$side.png"; done
  order="old new"; [ $((i % 2)) -eq 0 ] && order="new old"
  for side in $order; do
    bin=$old; [ "$side" = new ] && bin=$new
    /usr/bin/time -f "%U %S" -o "$work/$side.time" "$bin" "$@" "$work/$side.png" >/dev/null 2>&1 || true
  done
  o=$(stat -c %s "$work/old.png"); n=$(stat -c %s "$work/new.png")
  ot=$(awk '{print $1 + $2}' "$work/old.time"); nt=$(awk '{print $1 + $2}' "$work/new.time")
  printf "| %s | %'d | %'d | %+d | %.2f | %.2f |\n" "$(basename "$f")" "$o" "$n" $((n - o)) "$ot" "$nt"
  ob=$((ob + o)); nb=$((nb + n))
  oc=$(awk -v a="$oc" -v b="$ot" 'BEGIN {print a + b}'); nc=$(awk -v a="$nc" -v b="$nt" 'BEGIN {print a + b}')
done
printf "| **total** | %'d | %'d | %+d | %.2f | %.2f |\n" "$ob" "$nb" $((nb - ob)) "$oc" "$nc"
echo
awk -v ob="$ob" -v nb="$nb" -v oc="$oc" -v nc="$nc" \
  'BEGIN {printf "new / old: bytes %.4f, CPU %.3f\n", nb / ob, nc / oc}'
