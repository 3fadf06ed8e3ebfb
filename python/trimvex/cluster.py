"""Spreads a batch of image files over a Dask cluster.

    python3 -m trimvex.cluster --local-workers 4 [switches] FOLDER...
    python3 -m trimvex.cluster --scheduler tcp://host:8786 [switches] --files-from=LIST

Each task takes a group of files and runs every one through trimvex.optimise_file, the same safe
per-file layer as the command line: a file is replaced by renaming a complete new file over it,
and only by a strictly smaller one, so a worker that dies leaves no file half-written. A ledger
records every finished file with its size and modification time; a run started again skips the
files it lists unchanged and does the others (also those changed since). The exit code is the
command line's for the same files and switches.
"""
import json
import math
import os
import sys
import time

ACCEPTED_EXTENSIONS = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"}

USAGE = """usage: python3 -m trimvex.cluster [options] [engine switches] paths...

  --scheduler ADDRESS      join a running Dask scheduler (e.g. tcp://10.0.0.1:8786)
  --local-workers N        start a local cluster of N worker processes (default: one per core)
  --threads-per-worker N   files a worker runs at once (default 1)
  --files-from=FILE        read further paths from FILE, one a line
  --ledger FILE            the ledger of finished files (default: beside the first path)
  --task-size N            files per task (default: chosen to keep every worker busy)
  --verbose                name the workers and their process ids on standard error
  -h, --help

Engine switches are those of the command line (e.g. -lossless, -q=80, -strip, -png-s2).
"""


class UsageError(Exception):
    pass


def parse_arguments(argv):
    opts = {"scheduler": None, "local_workers": None, "threads_per_worker": 1, "files_from": [],
            "ledger": None, "task_size": None, "verbose": False, "switches": [], "paths": []}
    valued = {"--scheduler": "scheduler", "--local-workers": "local_workers",
              "--threads-per-worker": "threads_per_worker", "--files-from": "files_from",
              "--ledger": "ledger", "--task-size": "task_size"}
    numbers = {"local_workers", "threads_per_worker", "task_size"}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "--help"):
            raise UsageError("")
        if arg == "--verbose":
            opts["verbose"] = True
        elif arg.startswith("--"):
            name, eq, value = arg.partition("=")
            if name not in valued:
                raise UsageError("unknown option " + name)
            if not eq:
                i += 1
                if i >= len(argv):
                    raise UsageError(name + " needs a value")
                value = argv[i]
            key = valued[name]
            if key in numbers:
                try:
                    value = int(value)
                except ValueError:
                    raise UsageError(name + " needs a number")
                if value < 1:
                    raise UsageError(name + " needs a number above 0")
            if key == "files_from":
                opts[key].append(value)
            else:
                opts[key] = value
        elif arg.startswith("-") and len(arg) > 1:
            opts["switches"].append(arg)
        else:
            opts["paths"].append(arg)
        i += 1
    if opts["scheduler"] and opts["local_workers"]:
        raise UsageError("--scheduler and --local-workers exclude each other")
    return opts


def has_accepted_extension(path):
    dot = path.rfind(".")
    return (path if dot < 0 else path[dot + 1:]) in ACCEPTED_EXTENSIONS


def build_file_list(paths):
    """Files as given and every entry of the folders, in order; (files, 1 when a path is missing)."""
    files, status = [], 0
    for p in paths:
        if os.path.isfile(p):
            files.append(p)
        elif os.path.isdir(p):
            for root, dirs, names in os.walk(p):
                dirs.sort()
                # A folder with an image's name is still an entry, which the per-file layer refuses.
                entries = sorted(names) + [d for d in dirs if not os.path.islink(os.path.join(root, d))
                                           and has_accepted_extension(d)]
                files.extend(os.path.join(root, n) for n in entries)
        else:
            status = 1
    return [os.path.abspath(f) for f in files if has_accepted_extension(f)], status


def default_ledger(first_path):
    path = os.path.abspath(first_path).rstrip(os.sep) or os.sep
    return os.path.join(os.path.dirname(path), os.path.basename(path) + ".trimvex-ledger")


def stat_key(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_size, st.st_mtime_ns


def load_ledger(path):
    """Finished files by path: the last record of each."""
    done = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                try:
                    record = json.loads(line)
                    done[record["path"]] = record
                except (ValueError, KeyError, TypeError):
                    continue  # a line cut short by a stopped run
    except FileNotFoundError:
        pass
    return done


def optimise_group(items, switches):
    """Runs on a worker: every (path, size, mtime_ns) through the safe per-file layer."""
    import trimvex

    records = []
    for path, size, mtime_ns in items:
        record = {"path": path, "bytes_in": size, "status": 0, "failed": False, "attention": False}
        now = stat_key(path)
        if now is not None and now != (size, mtime_ns):
            # An earlier attempt of this task (on a worker that died) already rewrote it, or its
            # user changed it since the run was planned: either way it is not done a second time.
            record.update(bytes_out=now[0], mode="changed since the run was planned", replaced=False)
        else:
            r = trimvex.optimise_file(path, switches=switches)
            record.update(bytes_in=r.bytes_in or size, bytes_out=r.bytes_out or size, status=r.status,
                          failed=r.failed, attention=r.attention, mode=r.mode, replaced=r.replaced,
                          error=r.error, seconds=r.seconds)
            now = stat_key(path)
        if now is not None:
            record["size"], record["mtime_ns"] = now
        records.append(record)
    return records


def exit_code(quiet, path_count, run_status, failure, attention):
    if not quiet:
        if path_count == 0:
            return 1
        if failure:
            return 2
        if run_status:
            return 1
        if attention:
            return 22
        return 0
    return 22 if attention else run_status


def start_client(opts):
    import logging

    from dask.distributed import Client, LocalCluster

    if opts["scheduler"]:
        return Client(opts["scheduler"]), None
    workers = opts["local_workers"] or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=opts["threads_per_worker"], processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def run(argv):
    try:
        opts = parse_arguments(argv)
    except UsageError as e:
        if str(e):
            sys.stderr.write("trimvex.cluster: %s\n" % e)
        sys.stderr.write(USAGE)
        return 0 if not str(e) else 2

    import trimvex

    code, reason = trimvex.check_switches(opts["switches"])
    if code >= 0:
        sys.stderr.write("trimvex.cluster: %s\n" % reason)
        return code
    quiet = "-quiet" in opts["switches"] or "-q" in opts["switches"]

    paths = list(opts["paths"])
    for list_file in opts["files_from"]:
        try:
            with open(list_file, encoding="utf-8") as f:
                paths.extend(line.rstrip("\n") for line in f if line.strip())
        except OSError as e:
            sys.stderr.write("trimvex.cluster: %s\n" % e)
            return 1
    if not paths:
        return exit_code(quiet, 0, 0, False, False)
    files, run_status = build_file_list(paths)
    ledger_path = opts["ledger"] or default_ledger(opts["paths"][0] if opts["paths"] else opts["files_from"][0])
    done = load_ledger(ledger_path)

    failure = attention = False
    skipped, todo = 0, []
    for path in files:
        key = stat_key(path)
        record = done.get(path)
        if key is not None and record and not record.get("failed") and (record.get("size"), record.get("mtime_ns")) == key:
            skipped += 1
            run_status |= record.get("status", 0)
            attention = attention or record.get("attention", False)
            continue
        todo.append((path, key[0], key[1]) if key else (path, -1, -1))

    totals = {"files": 0, "replaced": 0, "failed": 0, "bytes_in": 0, "bytes_out": 0}
    started = time.monotonic()
    work_started = started
    if todo:
        client, cluster = start_client(opts)
        try:
            if opts["verbose"]:
                for address, pid in sorted(client.run(os.getpid).items()):
                    sys.stderr.write("worker %s pid %d\n" % (address, pid))
            slots = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1
            # About four groups a worker thread, so that the last ones finish close together; no
            # group so large that losing its worker costs much.
            size = opts["task_size"] or max(1, min(64, math.ceil(len(todo) / (slots * 4))))
            groups = [todo[i:i + size] for i in range(0, len(todo), size)]
            work_started = time.monotonic()
            from dask.distributed import as_completed

            futures = {client.submit(optimise_group, g, opts["switches"], pure=False): g for g in groups}
            with open(ledger_path, "a", encoding="utf-8") as ledger:
                for future in as_completed(futures):
                    try:
                        records = future.result()
                    except Exception as e:  # the group's workers kept dying, or the task failed
                        sys.stderr.write("trimvex.cluster: a group of %d files failed: %s\n" % (len(futures[future]), e))
                        records = [{"path": p, "bytes_in": max(s, 0), "bytes_out": max(s, 0), "status": 1,
                                    "failed": True, "attention": False} for p, s, _ in futures[future]]
                    for r in records:
                        totals["files"] += 1
                        totals["replaced"] += bool(r.get("replaced"))
                        totals["failed"] += bool(r["failed"])
                        totals["bytes_in"] += r["bytes_in"]
                        totals["bytes_out"] += r["bytes_out"]
                        run_status |= r["status"]
                        failure = failure or r["failed"]
                        attention = attention or r["attention"]
                        if "size" in r:
                            ledger.write(json.dumps(r, sort_keys=True) + "\n")
                    ledger.flush()
                    os.fsync(ledger.fileno())
        finally:
            client.close()
            if cluster is not None:
                cluster.close()

    elapsed = time.monotonic() - work_started
    saved = totals["bytes_in"] - totals["bytes_out"]
    percent = 100.0 * saved / totals["bytes_in"] if totals["bytes_in"] else 0.0
    rate = totals["files"] / elapsed if elapsed > 0 and totals["files"] else 0.0
    print("files: %d done (%d rewritten, %d failed), %d skipped by the ledger %s"
          % (totals["files"], totals["replaced"], totals["failed"], skipped, ledger_path))
    print("bytes: %d -> %d, saved %d (%.1f %%)" % (totals["bytes_in"], totals["bytes_out"], saved, percent))
    print("time: %.2f s working, %.2f s in all, %.2f files per second"
          % (elapsed, time.monotonic() - started, rate))
    return exit_code(quiet, len(paths), run_status, failure, attention)


def main():
    sys.exit(run(sys.argv[1:]))


if __name__ == "__main__":
    # Run through the imported module, so that the workers find optimise_group by its name.
    from trimvex.cluster import main as cluster_main

    cluster_main()
