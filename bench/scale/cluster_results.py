#!/usr/bin/env python3
"""trimvex.optimise over the bench set in this process and through Dask's client.map on a local
cluster of two workers: a line per file with the sizes, whether the pickled result that came back
equals the in-process one, and the seconds each way.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/scale/cluster_results.py [--quick]

--quick uses the fastest effort levels (png_level=0, jpeg_level=0), as the test suite does; without
it the settings are the defaults.
"""
import argparse
import glob
import logging
import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The shared folder beside the clone, or beside the folder of worktrees.
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="png_level=0, jpeg_level=0")
    args = parser.parse_args()
    settings = {"png_level": 0, "jpeg_level": 0} if args.quick else {}

    import trimvex
    from dask.distributed import Client, LocalCluster

    files = sorted(glob.glob(os.path.join(CORPUS, "bench", "*", "*")))
    data = []
    for path in files:
        with open(path, "rb") as f:
            data.append(f.read())
    local, local_seconds = [], []
    for d in data:
        start = time.monotonic()
        local.append(trimvex.optimise(d, **settings))
        local_seconds.append(time.monotonic() - start)

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        start = time.monotonic()
        remote = client.gather(client.map(trimvex.optimise, data, **settings))
        cluster_seconds = time.monotonic() - start

    print("| file | bytes in | bytes out | mode | equal | s in process |")
    print("|---|---|---|---|---|---|")
    for path, mine, theirs, seconds in zip(files, local, remote, local_seconds):
        print("| %s | %d | %d | %s | %s | %.2f |" % (os.path.relpath(path, os.path.join(CORPUS, "bench")), mine.bytes_in,
                                                    mine.bytes_out, mine.mode, "yes" if mine == theirs else "NO",
                                                    seconds))
    equal = sum(a == b for a, b in zip(local, remote))
    print()
    print("%d of %d results equal; in process %.1f s, client.map on two workers %.1f s (settings: %s)"
          % (equal, len(files), sum(local_seconds), cluster_seconds, settings or "defaults"))
    return 0 if equal == len(files) else 1


if __name__ == "__main__":
    sys.exit(main())
