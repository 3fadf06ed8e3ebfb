import os
from typing import Optional, Sequence, Tuple, Union

__version__: str
__all__ = ["FileResult", "OptimiseError", "Result", "check_switches", "optimise", "optimise_file", "__version__"]

# bytes, bytearray, memoryview, mmap.mmap, array.array: anything with the buffer protocol.
_Buffer = Union[bytes, bytearray, memoryview, object]
_Path = Union[str, bytes, os.PathLike]

class Result:
    data: bytes
    kind: str
    outcome: str
    status: int
    status_byte: int
    failed: bool
    smaller: bool
    attention: bool
    bytes_in: int
    bytes_out: int
    mode: str
    error: str
    def __init__(self, data: bytes, kind: str, outcome: str, status: int, status_byte: int, failed: bool,
                 smaller: bool, attention: bool, bytes_in: int, bytes_out: int, mode: str, error: str) -> None: ...

class FileResult:
    path: Union[str, bytes]
    kind: str
    outcome: str
    status: int
    status_byte: int
    failed: bool
    smaller: bool
    attention: bool
    bytes_in: int
    bytes_out: int
    mode: str
    error: str
    replaced: bool
    dry_run: bool
    seconds: float
    over_threshold: bool
    def __init__(self, path: Union[str, bytes], kind: str, outcome: str, status: int, status_byte: int,
                 failed: bool, smaller: bool, attention: bool, bytes_in: int, bytes_out: int, mode: str, error: str,
                 replaced: bool, dry_run: bool, seconds: float, over_threshold: bool = ...) -> None: ...

class OptimiseError(Exception):
    result: Union[Result, FileResult]
    def __init__(self, result: Union[Result, FileResult]) -> None: ...

def optimise(data: _Buffer, *, switches: Optional[Sequence[str]] = ..., lossless: Optional[bool] = ...,
             quality: Optional[int] = ..., strip: Optional[Union[bool, int]] = ..., png_level: Optional[int] = ...,
             jpeg_level: Optional[int] = ..., resize: Optional[int] = ..., srgb: Optional[bool] = ...,
             rotate: Optional[bool] = ..., noalpha: Optional[bool] = ..., png: Optional[bool] = ...,
             jpeg: Optional[bool] = ..., apng: Optional[bool] = ..., drop_trailing: Optional[bool] = ...,
             threads: Optional[int] = ..., max_memory: Optional[int] = ..., timeout: Optional[int] = ...,
             check: bool = ...) -> Result: ...

def optimise_file(path: _Path, *, switches: Optional[Sequence[str]] = ..., lossless: Optional[bool] = ...,
                  quality: Optional[int] = ..., strip: Optional[Union[bool, int]] = ...,
                  png_level: Optional[int] = ..., jpeg_level: Optional[int] = ..., resize: Optional[int] = ...,
                  srgb: Optional[bool] = ..., rotate: Optional[bool] = ..., noalpha: Optional[bool] = ...,
                  png: Optional[bool] = ..., jpeg: Optional[bool] = ..., apng: Optional[bool] = ...,
                  keep_time: Optional[bool] = ..., dry_run: Optional[bool] = ..., drop_trailing: Optional[bool] = ...,
                  threads: Optional[int] = ..., max_memory: Optional[int] = ..., timeout: Optional[int] = ...,
                  check_threshold: Optional[int] = ..., check: bool = ...) -> FileResult: ...

def check_switches(switches: Sequence[str]) -> Tuple[int, str]: ...
