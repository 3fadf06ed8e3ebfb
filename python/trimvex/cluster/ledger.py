"""The ledger: a JSON line for every finished file, with its size and modification time when it
was done, so that a run started again skips the files it lists unchanged. A line cut short by a
stopped run is passed over."""
from __future__ import annotations

import json
import os
from typing import Any, Dict, Optional, Tuple


def default_ledger(first_path: str) -> str:
    path = os.path.abspath(first_path).rstrip(os.sep) or os.sep
    return os.path.join(os.path.dirname(path), os.path.basename(path) + ".trimvex-ledger")


def load_ledger(path: str) -> Dict[str, Dict[str, Any]]:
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


def is_finished(record: Dict[str, Any], key: Optional[Tuple[int, int]]) -> bool:
    """Whether a file's ledger record stands: the file did not fail and is as it was then."""
    return (key is not None and bool(record) and not record.get("failed")
            and (record.get("size"), record.get("mtime_ns")) == key)


def ledger_record(result: Any, key: Tuple[int, int]) -> Dict[str, Any]:
    record = {"path": result.path, "kind": result.kind, "outcome": result.outcome, "status": result.status,
              "status_byte": result.status_byte, "failed": result.failed, "attention": result.attention,
              "bytes_in": result.bytes_in, "bytes_out": result.bytes_out, "mode": result.mode,
              "error": result.error, "replaced": result.replaced, "seconds": result.seconds}
    record["size"], record["mtime_ns"] = key
    return record


class LedgerFile:
    """The ledger opened for appending; sync() puts what was added on the disk, so that a run stopped
    after it loses none of those files."""

    def __init__(self, path: str) -> None:
        self._file = open(path, "a", encoding="utf-8")

    def add(self, result: Any, key: Tuple[int, int]) -> None:
        self._file.write(json.dumps(ledger_record(result, key), sort_keys=True) + "\n")

    def sync(self) -> None:
        self._file.flush()
        os.fsync(self._file.fileno())

    def close(self) -> None:
        self._file.close()
