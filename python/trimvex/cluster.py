"""Spreads a batch of image files over a Dask cluster.

    python3 -m trimvex.cluster --local-workers 4 [switches] FOLDER...
    python3 -m trimvex.cluster --scheduler tcp://host:8786 [switches] --files-from=LIST

    summary = trimvex.cluster.run(["/srv/images"], client=client, lossless=True)

Each task takes a group of files and runs every one through the same safe per-file layer as the
command line: a file is replaced by renaming a complete new file over it, and only by a strictly
smaller one, so a worker that dies leaves no file half-written. A ledger records every finished
file with its size and modification time; a run started again skips the files it lists unchanged
and does the others (also those changed since). The exit code is the command line's for the same
files and switches; 3 when the scheduler cannot be reached or its address is malformed.
"""
from __future__ import annotations

import json
import math
import os
import sys
import time
from dataclasses import dataclass, field
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple

EXIT_SCHEDULER = 3
NOT_A_CANDIDATE = "not a .png, .jpg, .jpeg or .webp name"
MISSING = "no such file or folder, or one that cannot be read"
LISTED_SKIPS = 100  # the summary names at most this many skipped files

ACCEPTED_EXTENSIONS = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"}

USAGE = """usage: python3 -m trimvex.cluster [options] [engine switches] paths...

  --scheduler ADDRESS      join a running Dask scheduler (e.g. tcp://10.0.0.1:8786)
  --connect-timeout S      seconds to reach the scheduler (default 10); else exit code 3
  --local-workers N        start a local cluster of N worker processes (default: one per core)
  --threads-per-worker N   files a worker runs at once (default 1)
  --files-from=FILE        read further paths from FILE, one a line (also -files-from=FILE)
  --ledger FILE            the ledger of finished files (default: beside the first path)
  --task-size N            files per task (default: chosen to keep every worker busy)
  --verbose                name the workers and their process ids on standard error
  -h, --help, --version

Engine switches are those of the command line (e.g. -lossless, -q=80, -strip, -png-s2); -v prints
a line per file on standard error, -json a JSON object per file on standard output, -quiet makes
the exit code the OR of the per-file statuses, -dry-run touches no file and writes no ledger.
Switches the runner cannot honour (the preview switches, -process=0, "-", -check) are refused by
name.
On a terminal a progress line shows files done and bytes saved.
Exit codes: those of the command line (0, 1, 2, 22); 3 the scheduler cannot be reached.
"""


class UsageError(Exception):
    pass


class SchedulerError(Exception):
    """The scheduler cannot be reached in time, or its address is malformed."""


# The command line's switches that concern the run as a whole; every other switch goes to the
# library, which takes it for each file or refuses it by name. (text, by prefix, what it sets)
RUN_SWITCHES = [
    ("-quiet", False, "quiet"),
    ("-q", False, "quiet"),
    ("-v", False, "file_lines"),
    ("-json", False, "json_lines"),
    ("-files-from=", True, "files_from"),
]


def split_switches(switches: Sequence[str]) -> Tuple[Dict[str, Any], List[str]]:
    """The run's own switches as options, and the rest for the library."""
    run: Dict[str, Any] = {"quiet": False, "file_lines": False, "json_lines": False, "files_from": []}
    rest = []
    for text in switches:
        for name, prefix, key in RUN_SWITCHES:
            if (text.startswith(name) if prefix else text == name):
                if key == "files_from":
                    value = text[len(name):]
                    if not value:
                        raise ValueError("-files-from= needs a file name, or - for standard input")
                    run[key].append(value)
                else:
                    run[key] = True
                break
        else:
            if text == "-":
                raise ValueError('"-" (standard input) cannot be spread over a cluster')
            rest.append(text)
    return run, rest


# Settings of optimise_file that the runner refuses, with the switch that sets them: a check
# (trimvex -check) only tells whether files would shrink, which the runner's ledger and exit code
# do not record.
REFUSED_SETTINGS = {"check_threshold": "-check"}


def prepare(switches: Optional[Sequence[str]], settings: Dict[str, Any]) -> Tuple[Dict[str, Any], Dict[str, int]]:
    """The run's own options and the settings for each file, from the command line's switches and
    optimise_file's keywords; ValueError or TypeError, naming the culprit, for anything refused."""
    from trimvex._calls import _switch_list, resolve_settings

    run_opts, engine_switches = split_switches(_switch_list(switches) if switches is not None else [])
    resolved = resolve_settings(engine_switches, settings, for_file=True, caller="run")
    for name, switch in REFUSED_SETTINGS.items():
        if name in resolved:
            raise ValueError("%s (%s) is not for the cluster runner: run trimvex %s on the paths instead"
                             % (switch, name, switch))
    return run_opts, resolved


@dataclass
class Summary:
    """What a run did. files counts the files the workers handled in this run."""

    files: int = 0
    rewritten: int = 0
    kept: int = 0
    failed: int = 0
    refused: int = 0
    skipped: List[Tuple[str, str]] = field(default_factory=list)  # (path, reason)
    ledger_skipped: int = 0
    missing: List[str] = field(default_factory=list)
    bytes_in: int = 0
    bytes_out: int = 0
    seconds: float = 0.0
    exit_code: int = 0
    ledger: Optional[str] = None
    dry_run: bool = False

    @property
    def saved(self) -> int:
        return self.bytes_in - self.bytes_out


def parse_arguments(argv):
    opts = {"scheduler": None, "local_workers": None, "threads_per_worker": 1, "files_from": [],
            "ledger": None, "task_size": None, "verbose": False, "connect_timeout": 10.0, "switches": [],
            "paths": []}
    valued = {"--scheduler": "scheduler", "--local-workers": "local_workers",
              "--threads-per-worker": "threads_per_worker", "--files-from": "files_from",
              "--ledger": "ledger", "--task-size": "task_size", "--connect-timeout": "connect_timeout"}
    numbers = {"local_workers", "threads_per_worker", "task_size"}
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in ("-h", "-help", "--help"):
            raise UsageError("")
        if arg == "--version":
            raise UsageError("version")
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
            elif key == "connect_timeout":
                try:
                    value = float(value)
                except ValueError:
                    raise UsageError(name + " needs a number of seconds")
                if not value > 0:
                    raise UsageError(name + " needs a number of seconds above 0")
            if key == "files_from":
                opts[key].append(value)
            else:
                opts[key] = value
        elif arg.startswith("-"):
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
    """(candidates, not candidates, missing paths): files as given and every entry of the folders,
    in order; the not candidates are the files without an image name."""
    files, others, missing = [], [], []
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
            missing.append(p)
    candidates = []
    for f in files:
        (candidates if has_accepted_extension(f) else others).append(os.path.abspath(f))
    return candidates, others, missing


def read_path_list(name):
    """The paths a list file names: one a line, or NUL-separated when it holds any NUL byte; "-"
    reads standard input."""
    if name == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(name, "rb") as f:
            data = f.read()
    parts = data.split(b"\0") if b"\0" in data else data.splitlines()
    return [os.fsdecode(p) for p in parts if p.strip()]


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


def ledger_record(result, key):
    record = {"path": result.path, "kind": result.kind, "outcome": result.outcome, "status": result.status,
              "status_byte": result.status_byte, "failed": result.failed, "attention": result.attention,
              "bytes_in": result.bytes_in, "bytes_out": result.bytes_out, "mode": result.mode,
              "error": result.error, "replaced": result.replaced, "seconds": result.seconds}
    record["size"], record["mtime_ns"] = key
    return record


def optimise_group(items, settings):
    """Runs on a worker: every (path, size, mtime_ns) through the safe per-file layer; the
    FileResults travel back pickled."""
    from trimvex import FileResult
    from trimvex._calls import optimise_file_with

    results = []
    for path, size, mtime_ns in items:
        now = stat_key(path)
        if now is not None and now != (size, mtime_ns):
            # An earlier attempt of this task (on a worker that died) already rewrote it, or its
            # user changed it since the run was planned: either way it is not done a second time.
            smaller = now[0] < size
            results.append(FileResult(path, "unknown", "rewritten" if smaller else "kept", 0, 0, False, smaller,
                                      False, size, now[0], "done before, or changed since the run was planned", "",
                                      smaller, bool(settings.get("dry_run")), 0.0))
        else:
            results.append(optimise_file_with(path, settings))
    return results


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


def probe_scheduler(address, timeout):
    """Raises SchedulerError unless a Dask scheduler answers at address within timeout seconds.
    A Client that cannot connect leaves a noisy object behind; a plain connection does not."""
    import asyncio
    import concurrent.futures

    from distributed.comm import connect

    async def reach():
        comm = await connect(address, timeout=timeout)
        await comm.close()

    with concurrent.futures.ThreadPoolExecutor(1) as pool:
        try:
            pool.submit(asyncio.run, reach()).result()
        except ValueError as e:
            raise SchedulerError("the scheduler address %r is malformed: %s" % (address, e)) from None
        except (OSError, asyncio.TimeoutError) as e:
            raise SchedulerError("cannot reach the scheduler at %s within %g s: %s" % (address, timeout, e)) from None


def start_client(scheduler, local_workers, threads_per_worker, connect_timeout):
    import logging

    from dask.distributed import Client, LocalCluster

    if scheduler:
        probe_scheduler(scheduler, connect_timeout)
        try:
            return Client(scheduler, timeout=connect_timeout), None
        except (OSError, ValueError) as e:
            raise SchedulerError("cannot use the scheduler at %s: %s" % (scheduler, e)) from None
    workers = local_workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


class _Reports:
    """-v lines and the progress line on standard error, -json lines on standard output."""

    CLEAR = "\r\033[K"

    def __init__(self, file_lines, json_lines, progress, total, dry_run):
        self.file_lines, self.json_lines, self.progress = file_lines, json_lines, progress
        self.total, self.done, self.saved, self.dry_run = total, 0, 0, dry_run

    def file(self, path, kind, status_byte, outcome, bytes_in, bytes_out, mode, seconds, error):
        if self.file_lines or self.json_lines:
            from trimvex import _trimvex

            text, line = _trimvex.report_lines(os.fsencode(path), kind, status_byte, outcome, bytes_in, bytes_out,
                                               mode, seconds, error, self.dry_run)
            if self.json_lines:
                sys.stdout.write(line + "\n")
                sys.stdout.flush()
            if self.file_lines:
                sys.stderr.write((self.CLEAR if self.progress else "") + text + "\n")
        if outcome == "rewritten":
            self.saved += bytes_in - bytes_out

    def group_done(self, count):
        self.done += count
        if self.progress:
            sys.stderr.write("%s[%d/%d files] %s %d bytes" % (self.CLEAR, self.done, self.total,
                                                            "would save" if self.dry_run else "saved", self.saved))
            sys.stderr.flush()

    def finish(self):
        if self.progress:
            sys.stderr.write(self.CLEAR)
            sys.stderr.flush()


def run(paths: Iterable[Any], *, client=None, scheduler: Optional[str] = None, local_workers: Optional[int] = None,
        threads_per_worker: int = 1, switches: Optional[Sequence[str]] = None, ledger: Optional[str] = None,
        task_size: Optional[int] = None, connect_timeout: float = 10.0, progress: Optional[bool] = None,
        verbose: bool = False, **settings) -> Summary:
    """Optimises the files and folders in paths on a Dask cluster and returns a Summary.

    client: an existing dask.distributed Client (left open); else scheduler (an address), else a
    local cluster of local_workers processes. switches are the command line's (the run's own: -v,
    -json, -quiet, -files-from=; the others as trimvex.optimise_file takes them), and the keywords
    those of trimvex.optimise_file (lossless=True, dry_run=True, ...). progress: a progress line on
    standard error (default: when it is a terminal). Bad switches or keywords raise ValueError or
    TypeError before any file is touched; SchedulerError when the scheduler cannot be reached.
    Under dry_run no file is replaced and no ledger is written.
    """
    run_opts, resolved = prepare(switches, settings)
    dry_run = bool(resolved.get("dry_run"))
    summary = Summary(dry_run=dry_run)

    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    given = [os.fsdecode(os.fspath(p)) for p in paths]
    listed = []
    for list_file in run_opts["files_from"]:
        try:
            listed.extend(read_path_list(list_file))
        except OSError as e:
            raise ValueError("-files-from=%s cannot be read: %s" % (list_file, e.strerror or e)) from None
    all_paths = given + listed
    if not all_paths:
        summary.exit_code = exit_code(run_opts["quiet"], 0, 0, False, False)
        return summary
    if "-" in given:
        raise ValueError('"-" (standard input) cannot be spread over a cluster')

    files, others, missing = build_file_list(all_paths)
    summary.missing = missing
    run_status = 1 if missing else 0
    summary.ledger = ledger or default_ledger(given[0] if given else run_opts["files_from"][0])
    done = load_ledger(summary.ledger)

    failure = attention = False
    todo = []
    for path in files:
        key = stat_key(path)
        record = done.get(path)
        if key is not None and record and not record.get("failed") and (record.get("size"), record.get("mtime_ns")) == key:
            summary.ledger_skipped += 1
            run_status |= record.get("status_byte", 0)
            attention = attention or record.get("attention", False)
            continue
        todo.append((path, key[0], key[1]) if key else (path, -1, -1))

    if progress is None:
        progress = sys.stderr.isatty()
    reports = _Reports(run_opts["file_lines"], run_opts["json_lines"], progress and len(todo) > 1, len(todo), dry_run)
    for path in missing:
        reports.file(path, "unknown", 1, "failed", 0, 0, "", 0.0, MISSING)
    for path in others:
        size = stat_key(path)
        reports.file(path, "unknown", 0, "skipped", size[0] if size else 0, size[0] if size else 0, "", 0.0,
                     NOT_A_CANDIDATE)
        summary.skipped.append((path, NOT_A_CANDIDATE))

    started = time.monotonic()
    if todo:
        owned_cluster = None
        if client is None:
            client, owned_cluster = start_client(scheduler, local_workers, threads_per_worker, connect_timeout)
            owned_client = client
        else:
            owned_client = None
        try:
            if verbose:
                for address, pid in sorted(client.run(os.getpid).items()):
                    sys.stderr.write("worker %s pid %d\n" % (address, pid))
            slots = sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1
            # About four groups a worker thread, so that the last ones finish close together; no
            # group so large that losing its worker costs much.
            size = task_size or max(1, min(64, math.ceil(len(todo) / (slots * 4))))
            groups = [todo[i:i + size] for i in range(0, len(todo), size)]
            started = time.monotonic()
            from dask.distributed import as_completed

            futures = {client.submit(optimise_group, g, resolved, pure=False): g for g in groups}
            ledger_file = None if dry_run else open(summary.ledger, "a", encoding="utf-8")
            try:
                for future in as_completed(futures):
                    group = futures[future]
                    try:
                        results = future.result()
                    except Exception as e:  # the group's workers kept dying, or the task failed
                        sys.stderr.write("%strimvex.cluster: a group of %d files failed: %s\n"
                                         % (reports.CLEAR if reports.progress else "", len(group), e))
                        results = None
                    if results is None:
                        for path, size_in, _ in group:
                            summary.files += 1
                            summary.failed += 1
                            failure = True
                            run_status |= 1
                            reports.file(path, "unknown", 1, "failed", max(size_in, 0), max(size_in, 0), "", 0.0,
                                         "its task failed on the cluster")
                        reports.group_done(len(group))
                        continue
                    for r in results:
                        summary.files += 1
                        if r.outcome == "skipped":
                            summary.skipped.append((r.path, r.error))
                        else:
                            setattr(summary, r.outcome, getattr(summary, r.outcome) + 1)
                        if r.outcome in ("rewritten", "kept"):
                            summary.bytes_in += r.bytes_in
                            summary.bytes_out += r.bytes_out
                        run_status |= r.status_byte
                        failure = failure or r.status == 2
                        attention = attention or r.attention
                        reports.file(r.path, r.kind, r.status_byte, r.outcome, r.bytes_in, r.bytes_out, r.mode,
                                     r.seconds, r.error)
                        key = stat_key(r.path)
                        if ledger_file is not None and key is not None:
                            ledger_file.write(json.dumps(ledger_record(r, key), sort_keys=True) + "\n")
                    reports.group_done(len(group))
                    if ledger_file is not None:
                        ledger_file.flush()
                        os.fsync(ledger_file.fileno())
            finally:
                if ledger_file is not None:
                    ledger_file.close()
                reports.finish()
        finally:
            if owned_client is not None:
                owned_client.close()
            if owned_cluster is not None:
                owned_cluster.close()

    summary.seconds = time.monotonic() - started
    summary.exit_code = exit_code(run_opts["quiet"], len(all_paths), run_status, failure, attention)
    return summary


def _run_signature():
    import inspect

    from trimvex._calls import FILE_SETTINGS, setting_parameters

    own = [p for p in inspect.signature(run).parameters.values() if p.kind != inspect.Parameter.VAR_KEYWORD]
    taken = [name for name in FILE_SETTINGS if name not in REFUSED_SETTINGS]
    return inspect.Signature(own + setting_parameters(taken), return_annotation=Summary)


run.__signature__ = _run_signature()


def summary_text(summary: Summary) -> str:
    percent = 100.0 * summary.saved / summary.bytes_in if summary.bytes_in else 0.0
    rate = summary.files / summary.seconds if summary.seconds > 0 and summary.files else 0.0
    lines = ["files: %d done (%d rewritten, %d kept, %d failed, %d refused), %d skipped, %d missing, "
             "%d skipped by the ledger %s"
             % (summary.files, summary.rewritten, summary.kept, summary.failed, summary.refused, len(summary.skipped),
                len(summary.missing), summary.ledger_skipped,
                summary.ledger + (" (not written: dry run)" if summary.dry_run else "") if summary.ledger else "-"),
             "bytes: %d -> %d, %s %d (%.1f %%)" % (summary.bytes_in, summary.bytes_out,
                                                   "would save" if summary.dry_run else "saved", summary.saved, percent),
             "time: %.2f s working, %.2f files per second" % (summary.seconds, rate)]
    for path in summary.missing[:LISTED_SKIPS]:
        lines.append("missing: %s" % path)
    for path, reason in summary.skipped[:LISTED_SKIPS]:
        lines.append("skipped: %s: %s" % (path, reason))
    unlisted = max(0, len(summary.missing) - LISTED_SKIPS) + max(0, len(summary.skipped) - LISTED_SKIPS)
    if unlisted:
        lines.append("... and %d more not listed" % unlisted)
    return "\n".join(lines) + "\n"


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    try:
        opts = parse_arguments(argv)
    except UsageError as e:
        if str(e) == "version":
            from trimvex import __version__

            sys.stdout.write("trimvex.cluster %s\n" % __version__)
            return 0
        if str(e):
            sys.stderr.write("trimvex.cluster: %s\n" % e)
        sys.stderr.write(USAGE)
        return 0 if not str(e) else 2
    switches = opts["switches"] + ["-files-from=" + f for f in opts["files_from"]]
    try:
        summary = run(opts["paths"], scheduler=opts["scheduler"], local_workers=opts["local_workers"],
                      threads_per_worker=opts["threads_per_worker"], switches=switches, ledger=opts["ledger"],
                      task_size=opts["task_size"], connect_timeout=opts["connect_timeout"], verbose=opts["verbose"])
    except (ValueError, TypeError) as e:
        sys.stderr.write("trimvex.cluster: %s\n" % e)
        return 2
    except SchedulerError as e:
        sys.stderr.write("trimvex.cluster: %s\n" % e)
        return EXIT_SCHEDULER
    if not summary.ledger:
        sys.stderr.write("trimvex.cluster: no path was given (see --help)\n")
    else:
        json_lines = any(s == "-json" for s in opts["switches"])
        (sys.stderr if json_lines else sys.stdout).write(summary_text(summary))
    return summary.exit_code


if __name__ == "__main__":
    # Run through the imported module, so that the workers find optimise_group by its name.
    from trimvex.cluster import main as cluster_main

    sys.exit(cluster_main())
