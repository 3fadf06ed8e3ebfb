"""The tasks of a run: the files to do, cut into groups, one task a group; what a worker does with
a group; and the groups' results as they come back to the client."""
from __future__ import annotations

import math
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

from trimvex.cluster.files import stat_key

# A file to do: its path, and its size and modification time (ns) when the run was planned (-1
# when it could not be read then).
Item = Tuple[str, int, int]


def optimise_group(items: Sequence[Item], settings: Dict[str, int]) -> List[Any]:
    """Runs on a worker: every (path, size, mtime_ns) through the safe per-file layer; the
    FileResults travel back pickled."""
    from trimvex import FileResult
    from trimvex._calls import optimise_file_with

    results: List[Any] = []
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


def worker_slots(client: Any) -> int:
    """The files the cluster's workers run at once."""
    return sum(w.get("nthreads", 1) for w in client.scheduler_info()["workers"].values()) or 1


def make_groups(todo: List[Item], slots: int, task_size: Optional[int]) -> List[List[Item]]:
    # About four groups a worker thread, so that the last ones finish close together; no group so
    # large that losing its worker costs much.
    size = task_size or max(1, min(64, math.ceil(len(todo) / (slots * 4))))
    return [todo[i:i + size] for i in range(0, len(todo), size)]


def finished_groups(client: Any, groups: List[List[Item]],
                    settings: Dict[str, int]) -> Iterator[Tuple[List[Item], Optional[List[Any]], Optional[Exception]]]:
    """Submits a task a group and yields (group, its FileResults, None) as each finishes, or
    (group, None, the error) for a group whose workers kept dying or whose task failed."""
    from dask.distributed import as_completed

    futures = {client.submit(optimise_group, g, settings, pure=False): g for g in groups}
    for future in as_completed(futures):
        group = futures[future]
        try:
            results = future.result()
        except Exception as e:
            yield group, None, e
        else:
            yield group, results, None
