#!/usr/bin/env bash
# The Python module and the cluster runner, tested with Debian's python3. An instrumented module
# cannot load into a plain python, so they are built in the plain release tree (the benches' tree).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target trimvex_python >/dev/null
export PYTHONPATH="$build/python"
cd "$here/tests/python"
exec /usr/bin/python3 -m unittest -v test_module test_cluster
