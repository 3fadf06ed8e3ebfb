#!/usr/bin/env python3
"""Files per second on a fixed tree: the command line with "-process=4" against trimvex.cluster on a
local Dask cluster of one and of two workers, run in alternation; then the scheduler's own cost
per task, and what these rates mean for 100 nodes and ten million files.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/scale/cluster_scale.py [--rounds 2] [switches]

Needs the release tree (cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF
&& cmake --build build/release --target trimvex trimvex_python).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
# The shared folder beside the clone, or beside the folder of worktrees.
CORPUS = next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))
BINARY = os.path.join(TOP, "build", "release", "trimvex")

# The fixed tree: small and medium files of every kind, each in its own folder by kind.
TREE = [("png/suite", 80), ("jpeg/edge", 16), ("jpeg/photo", 4), ("apng", 20)]


def build_tree(root):
    count = 0
    for folder, limit in TREE:
        source = os.path.join(CORPUS, folder)
        names = sorted(n for n in os.listdir(source) if n.lower().endswith((".png", ".jpg", ".jpeg")))[:limit]
        target = os.path.join(root, folder.replace("/", "_"))
        os.makedirs(target)
        for n in names:
            shutil.copyfile(os.path.join(source, n), os.path.join(target, n))
            os.chmod(os.path.join(target, n), 0o644)
            count += 1
    return count


def run_command_line(tree, switches):
    start = time.monotonic()
    subprocess.run([BINARY, "-process=4"] + switches + [tree], check=False)
    return time.monotonic() - start, None


def run_cluster(tree, switches, workers):
    ledger = tree + ".ledger"
    start = time.monotonic()
    out = subprocess.run([sys.executable, "-m", "trimvex.cluster", "--local-workers", str(workers),
                          "--ledger", ledger] + switches + [tree],
                         check=False, stdout=subprocess.PIPE, text=True).stdout
    total = time.monotonic() - start
    working = float(re.search(r"time: ([0-9.]+) s working", out).group(1))
    return total, working


def task_overhead(tasks=2000):
    """Seconds of scheduling per task: no-op tasks through a local cluster of two workers."""
    import logging
    import operator

    from dask.distributed import Client, LocalCluster, wait

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        wait(client.map(operator.neg, range(100), pure=False))  # warm up
        start = time.monotonic()
        wait(client.map(operator.neg, range(tasks), pure=False))
        return (time.monotonic() - start) / tasks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=2)
    args, switches = parser.parse_known_args()
    names = ["command line -process=4", "cluster, 1 local worker", "cluster, 2 local workers"]
    runs = [lambda t: run_command_line(t, switches), lambda t: run_cluster(t, switches, 1),
            lambda t: run_cluster(t, switches, 2)]
    times = {n: [] for n in names}
    with tempfile.TemporaryDirectory() as scratch:
        files = 0
        for r in range(args.rounds):
            order = list(range(len(names))) if r % 2 == 0 else list(reversed(range(len(names))))
            for i in order:
                tree = os.path.join(scratch, "r%d_%d" % (r, i))
                files = build_tree(tree)
                times[names[i]].append(runs[i](tree))
    print("Fixed tree: %d files (%s), switches: %s, %d rounds alternating"
          % (files, ", ".join("%s %d" % t for t in TREE), " ".join(switches) or "(defaults)", args.rounds))
    print("%-28s %10s %12s %14s %16s" % ("run", "wall s", "files/s", "working s", "files/s working"))
    rates = {}
    for n in names:
        wall = sorted(t[0] for t in times[n])[len(times[n]) // 2]
        working = [t[1] for t in times[n] if t[1] is not None]
        work = sorted(working)[len(working) // 2] if working else None
        rates[n] = files / (work or wall)
        print("%-28s %10.2f %12.2f %14s %16s" % (n, wall, files / wall, "%.2f" % work if work else "-",
                                                  "%.2f" % (files / work) if work else "-"))
    overhead = task_overhead()
    print("scheduler: %.2f ms per task (2000 no-op tasks, 2 local workers)" % (overhead * 1000))
    per_node = rates["cluster, 2 local workers"]
    group = 64
    total_files = 10_000_000
    compute = total_files / (100 * per_node)
    scheduling = total_files / group * overhead
    print("paper estimate, 100 nodes like this one (2 cores each), 10 million files like these:")
    print("  %.2f files/s a node -> %.0f files/s -> %.1f h of work; the scheduler: %d tasks of %d files "
          "x %.2f ms = %.2f h of its time, spread over the run"
          % (per_node, 100 * per_node, compute / 3600, total_files // group, group, overhead * 1000,
             scheduling / 3600))


if __name__ == "__main__":
    main()
