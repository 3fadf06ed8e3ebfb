#!/usr/bin/env bash
# The Python module, the cluster runner and their packaging, tested with Debian's python3. An
# instrumented module cannot load into a plain python, so they are built in the plain release tree
# (the benches' tree), with the command-line program the runner's reports are compared with.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
export PYTHONPATH="$build/python"
export TRIMVEX_BINARY="$build/trimvex"
cd "$here/tests/python"
exec /usr/bin/python3 -W ignore::DeprecationWarning -m unittest -v test_module test_travel test_cluster test_packaging
