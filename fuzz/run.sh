#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs each one for a fixed
# time, seeded from the corpus. Findings land in build/fuzz/findings/<target>/.
#
#   fuzz/run.sh                  every target for 10 seconds (the short run CI can afford)
#   fuzz/run.sh 600              every target for 10 minutes (the long run)
#   fuzz/run.sh 600 png_decode_fuzz dispatch_file_fuzz   only these targets
#   TRIMVEX_FUZZ_QUICK=1 fuzz/run.sh 5   built at -O1 without debug information in build/fuzz-quick
#                                        (CI: compiling outweighs a few seconds of fuzzing)
#
# Exit status: 0 when no target found anything, 1 otherwise.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-10}"
shift || true
corpus="${TRIMVEX_CORPUS_DIR:-$here/../shared/corpus}"
if [ "${TRIMVEX_FUZZ_QUICK:-0}" = 1 ]; then
  build="$here/build/fuzz-quick"
  build_flags=(-DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1)
else
  build="$here/build/fuzz"
  build_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" "${build_flags[@]}" \
  -DTRIMVEX_FUZZ=ON -DTRIMVEX_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

# Small files with well-formed ICC profiles for the whole-file target's sRGB conversion; the run
# goes on without them where Python or Little CMS is missing.
icc_seeds="$build/seeds/icc"
if ! python3 "$here/fuzz/make_icc_seeds.py" "$corpus" "$icc_seeds" 2>/dev/null; then
  echo "note: no ICC seeds (fuzz/make_icc_seeds.py failed)"
  mkdir -p "$icc_seeds"
fi

# Hostile and extreme inputs built in code (files claiming huge sizes, a repeated scan, an
# animation of many frames, many chunks, narrow images); the run goes on without them when they
# cannot be built.
extreme_seeds="$build/seeds/extreme"
maker="$build/seeds/extreme_inputs_make"
mkdir -p "$extreme_seeds"
# shellcheck disable=SC2046
if ! { g++ -O1 -std=c++17 -I"$here/tests" -DTRIMVEX_BINARY='""' -DTRIMVEX_CORPUS_DIR='""' \
         "$here/bench/limits/extreme_inputs_make.cpp" "$here/tests/support/extreme_inputs.cpp" \
         "$here/tests/support/test_support.cpp" "$here/tests/support/jpeg_support.cpp" \
         "$here/tests/support/apng_support.cpp" -o "$maker" $(pkg-config --cflags --libs libpng) -ljpeg -lz &&
       "$maker" "$extreme_seeds" "$corpus" --seeds; } 2>/dev/null; then
  echo "note: no extreme-input seeds (bench/limits/extreme_inputs_make.cpp failed)"
fi

# Request bodies and heads for the front end's target (the first byte picks which: even a body,
# odd a head).
frontend_seeds="$build/seeds/frontend"
mkdir -p "$frontend_seeds"
n=0
for body in '{"ids":[1,2,3]}' '{"all":true}' '{"paths":["/home/u/Pictures","a \udcff.png"]}' \
    '{"settings":{"lossless":true,"quality":80,"resize":1600,"strip":2},"apply_when_done":true}' \
    '{"command_line":"trimvex -lossless -png-s4 -nostrip"}' '{"name":"a.png","data":"iVBORw0KGgo="}' \
    '{"ids":["2027-01-05T043252-c9befe76b76b"]}' '{"a":[{"b":[[[[null]]]]}],"c":"\u00e9\ud83d\ude00"}'; do
  printf '\x00%s' "$body" >"$frontend_seeds/body$n"
  n=$((n + 1))
done
printf '\x01POST /api/apply\nHost: 127.0.0.1:8080\nOrigin: http://127.0.0.1:8080\nX-Trimvex-Token: %s\nContent-Type: application/json\nContent-Length: 11' \
  "$(printf 'a%.0s' $(seq 64))" >"$frontend_seeds/head0"
printf '\x01GET /api/rows\nHost: 127.0.0.1.evil.example:8080\n' >"$frontend_seeds/head1"

# Seeds by the formats each target reads.
seeds_for() {
  case "$1" in
    frontend_*) echo "$frontend_seeds" ;;
    png_*) echo "$corpus/png/suite $corpus/png/broken $corpus/png/real $corpus/apng $extreme_seeds" ;;
    apng_*) echo "$corpus/apng $extreme_seeds" ;;
    jpeg_*) echo "$corpus/jpeg/edge $corpus/jpeg/orientation $corpus/jpeg/photo $extreme_seeds" ;;
    exif_*|icc_*) echo "$corpus/jpeg/edge $corpus/jpeg/orientation $corpus/jpeg/photo" ;;
    trailing_*) echo "$corpus/jpeg/edge $corpus/jpeg/photo $corpus/png/suite $corpus/png/broken" ;;
    *) echo "$corpus/png/suite $corpus/png/broken $corpus/apng $corpus/jpeg/edge $corpus/jpeg/orientation $icc_seeds $extreme_seeds" ;;
  esac
}

status=0
for target in "${targets[@]}"; do
  work="$build/work/$target"        # grows across runs: the fuzzer's own corpus
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  export TMPDIR="$build/tmp/$target"
  mkdir -p "$TMPDIR"
  # The hostile-input bounds: no input may make a target hold more than 2 GB, or one allocation
  # above 1 GB, or run 25 seconds.
  # shellcheck disable=SC2046
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      "$build/fuzz/$target" "$work" $(seeds_for "$target") \
      -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=25 \
      -max_len=1048576 -close_fd_mask=2 -print_final_stats=1 \
      -artifact_prefix="$findings/" >"$build/$target.log" 2>&1; then
    echo "$target: FINDING (see $build/$target.log and $findings/)"
    grep -A 30 -m 1 -E '^==[0-9]+==|runtime error|Test unit written' "$build/$target.log" || true
    status=1
  fi
  log="$build/$target.log"
  echo "$target: $(grep -oE 'stat::number_of_executed_units: +[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?') runs," \
    "$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)," \
    "peak rss $(grep -oE 'stat::peak_rss_mb: +[0-9]+' "$log" | grep -oE '[0-9]+$' || echo '?') MB"
done
exit $status
