#!/usr/bin/env bash
# Runs the README's test command (./test.sh) and prints its wall time stage by stage: setup, each
# build tree, each group of tests, the Windows build, the Wine server. Pin the cores to time a
# small machine (nproc follows the pinning, and so do the builds' and CTest's job counts):
#
#   taskset -c 0,1 bench/test_command/test_stages.sh           # this checkout, its build trees as they are
#   taskset -c 0,1 bench/test_command/test_stages.sh --cold    # a fresh clone of HEAD, empty trees, no ccache
#
# --cold clones into a temporary folder (beside a link to the shared corpus, where the clone's
# tests look for it) and removes it afterwards; the Windows libraries' cache (~/.cache/trimvex)
# is used as it is. The stamped log of the run is kept (its path is printed); a failing run still
# prints the stages it got through. Arguments after the options go to ctest, as with ./test.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
cold=0
if [ "${1:-}" = --cold ]; then
  cold=1
  shift
fi
# The shared folder beside the clone, or beside the folder of worktrees.
shared="$here/../shared"
[[ -d "$shared" ]] || shared="$here/../../shared"
log="$(mktemp "${TMPDIR:-/tmp}/trimvex-test-stages.XXXXXX")"
tree="$here"
if [ $cold = 1 ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/trimvex-cold.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  ln -s "$(cd "$shared" && pwd)" "$work/shared"
  git clone -q --no-hardlinks "$here" "$work/trimvex"
  tree="$work/trimvex"
  export CCACHE_DISABLE=1
fi

echo "test command in $tree on $(nproc) cores$([ $cold = 1 ] && echo ", cold (fresh clone, no ccache)")"
status=0
# Each line stamped with the seconds since the start; the trace names each step of test.sh.
(cd "$tree" && bash -x ./test.sh "$@") 2>&1 |
  perl -MTime::HiRes=time -ne 'BEGIN { $| = 1; $s = time } printf "%8.1f %s", time - $s, $_' >"$log" ||
  status=$?

/usr/bin/python3 - "$log" <<'EOF'
import re, sys

steps, last = [], 0.0
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"\s*([0-9.]+) (.*)", line)
    if not m:
        continue
    last = float(m.group(1))
    m2 = re.match(r"\+ (.*)", m.group(2))
    if m2:
        steps.append((last, m2.group(1)))

def stage(cmd):
    tree = re.search(r"build/([\w-]+)", cmd)
    tree = tree.group(1) if tree else ""
    if cmd.startswith("cmake -S"):
        return "build " + tree  # configuring belongs to the build that follows
    if cmd.startswith("cmake --build"):
        return "build " + tree
    if cmd.startswith("ctest"):
        label = " (-LE windows)" if "-LE windows" in cmd else " (-L windows)" if "-L windows" in cmd else ""
        return "tests " + tree + label
    for script, name in (("setup.sh", "setup (packages)"), ("windows_build.sh", "Windows build (libraries, exe, tests)"),
                         ("wine_run.sh --start-server", "Wine prefix and server")):
        if script in cmd:
            return name
    return None

rows = []
for t, cmd in steps:
    name = stage(cmd)
    if name is None:
        continue
    if rows and rows[-1][0] == name:
        continue
    rows.append([name, t])
print("%-40s %8s" % ("stage", "minutes"))
for i, (name, start) in enumerate(rows):
    end = rows[i + 1][1] if i + 1 < len(rows) else last
    print("%-40s %8.2f" % (name, (end - start) / 60))
print("%-40s %8.2f" % ("total", last / 60))
EOF
echo "log: $log"
exit $status
