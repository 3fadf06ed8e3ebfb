import os
from typing import Any, Iterable, List, Optional, Sequence, Tuple, Union

EXIT_SCHEDULER: int

class UsageError(Exception): ...
class SchedulerError(Exception): ...

class Summary:
    files: int
    rewritten: int
    kept: int
    failed: int
    refused: int
    skipped: List[Tuple[str, str]]
    ledger_skipped: int
    missing: List[str]
    bytes_in: int
    bytes_out: int
    seconds: float
    exit_code: int
    ledger: Optional[str]
    dry_run: bool
    @property
    def saved(self) -> int: ...

def run(paths: Union[Iterable[Union[str, bytes, os.PathLike]], str, bytes, os.PathLike], *, client: Any = ...,
        scheduler: Optional[str] = ..., local_workers: Optional[int] = ..., threads_per_worker: int = ...,
        switches: Optional[Sequence[str]] = ..., ledger: Optional[str] = ..., task_size: Optional[int] = ...,
        connect_timeout: float = ..., progress: Optional[bool] = ..., verbose: bool = ...,
        lossless: Optional[bool] = ..., quality: Optional[int] = ..., strip: Optional[Union[bool, int]] = ...,
        png_level: Optional[int] = ..., jpeg_level: Optional[int] = ..., resize: Optional[int] = ...,
        srgb: Optional[bool] = ..., rotate: Optional[bool] = ..., noalpha: Optional[bool] = ...,
        png: Optional[bool] = ..., jpeg: Optional[bool] = ..., apng: Optional[bool] = ...,
        keep_time: Optional[bool] = ..., dry_run: Optional[bool] = ..., drop_trailing: Optional[bool] = ...,
        threads: Optional[int] = ..., max_memory: Optional[int] = ..., timeout: Optional[int] = ...) -> Summary: ...
def summary_text(summary: Summary) -> str: ...
def main(argv: Optional[Sequence[str]] = ...) -> int: ...
