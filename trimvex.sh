#!/usr/bin/env bash
# Sets up, builds and runs trimvex on the files and switches given:
#   ./trimvex.sh -lossless photo.png
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$here/build/release" -j "$(nproc)" >/dev/null
exec "$here/build/release/trimvex" "$@"
