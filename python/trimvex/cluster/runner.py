"""trimvex.cluster.run: plans a run (the files, less those the ledger lists as done), hands its
groups to the cluster and counts their results as they come back, into the ledger, the reports and
the Summary."""
from __future__ import annotations

import os
import sys
import time
from typing import Any, Iterable, List, Optional, Sequence

from trimvex.cluster.client import start_client
from trimvex.cluster.files import MISSING, NOT_A_CANDIDATE, build_file_list, read_path_list, stat_key
from trimvex.cluster.ledger import LedgerFile, default_ledger, is_finished, load_ledger
from trimvex.cluster.options import REFUSED_SETTINGS, prepare
from trimvex.cluster.progress import Reports
from trimvex.cluster.summary import Summary, exit_code
from trimvex.cluster.tasks import Item, finished_groups, make_groups, worker_slots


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
    todo: List[Item] = []
    for path in files:
        key = stat_key(path)
        record = done.get(path)
        if record is not None and is_finished(record, key):
            summary.ledger_skipped += 1
            run_status |= record.get("status_byte", 0)
            attention = attention or record.get("attention", False)
            continue
        todo.append((path, key[0], key[1]) if key else (path, -1, -1))

    if progress is None:
        progress = sys.stderr.isatty()
    reports = Reports(run_opts["file_lines"], run_opts["json_lines"], progress and len(todo) > 1, len(todo), dry_run)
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
            groups = make_groups(todo, worker_slots(client), task_size)
            started = time.monotonic()
            # Opened before any task starts: a ledger that cannot be written stops the run before a
            # file is touched.
            ledger_file = None if dry_run else LedgerFile(summary.ledger)
            try:
                for group, results, error in finished_groups(client, groups, resolved):
                    if results is None:
                        sys.stderr.write("%strimvex.cluster: a group of %d files failed: %s\n"
                                         % (reports.CLEAR if reports.progress else "", len(group), error))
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
                            ledger_file.add(r, key)
                    reports.group_done(len(group))
                    if ledger_file is not None:
                        ledger_file.sync()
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


run.__signature__ = _run_signature()  # type: ignore[attr-defined]
