"""The results of trimvex's calls: plain values that compare, pickle and print readably."""
from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Union

__all__ = ["Result", "FileResult", "OptimiseError"]


def _size_text(r) -> str:
    if r.outcome == "rewritten":
        return "%d -> %d bytes" % (r.bytes_in, r.bytes_out)
    return "%d bytes" % r.bytes_in


def _details(r) -> str:
    text = "%s, status=%d, %s" % (r.outcome, r.status, _size_text(r))
    if r.mode:
        text += ", mode=%r" % r.mode
    if r.error:
        text += ", error=%r" % r.error
    return text


@dataclass(frozen=True, repr=False)
class Result:
    """What trimvex.optimise found for one image held in memory.

    data       the smaller file when one was found (smaller is True), else the input unchanged
    kind       "png", "apng", "jpeg", "webp" or "unknown"
    outcome    "rewritten" (data is a smaller file), "kept" (nothing smaller), "skipped" (WebP,
               or a kind switched off), "failed" (not an image, damaged, the work failed) or
               "refused" (the settings cannot be honoured for this image)
    status     the command line's exit code for this image alone: 0 handled (rewritten, kept,
               skipped), 1 not handled (not an image, too small), 2 failed or refused; for a
               file under check_threshold, 4 when it would lose more than the threshold
    status_byte  the per-file status of the command line's -json report
    failed     True exactly when nothing could be done: status 1 or 2
    smaller    a strictly smaller file was found
    attention  the graphical front end's attention (never set by the library's calls)
    bytes_in, bytes_out  sizes before and after (equal unless smaller)
    mode       what was done in words, e.g. "png palette 256", "jpeg q90 4:2:0", "png lossless"
    error      the reason in words when the image was not handled, else ""
    """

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

    def __repr__(self) -> str:
        return "Result(%s, %s)" % (self.kind, _details(self))


@dataclass(frozen=True, repr=False)
class FileResult:
    """What trimvex.optimise_file did to one file.

    path       the path as given (str or bytes)
    replaced   the file now holds the smaller encoding
    dry_run    nothing was to be written: outcome "rewritten" means "would be"
    seconds    the time the file took; not compared by ==, as it differs from run to run
    over_threshold  under check_threshold: the file would lose more than that percentage of its
               size (status is then 4)
    The other fields are those of Result (without data); outcome "skipped" also covers a name
    without an image extension (.png, .jpg, .jpeg, .webp in the command line's spellings), and
    status 1 a missing, unreadable or read-only file.
    """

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
    seconds: float = field(compare=False)
    over_threshold: bool = False

    def __repr__(self) -> str:
        return "FileResult(%r, %s, %s)" % (self.path, self.kind, _details(self))


class OptimiseError(Exception):
    """Raised by the calls under check=True when nothing could be done (result.failed).

    result holds the Result or FileResult; str() names the path (for files) and the reason.
    """

    def __init__(self, result: Union[Result, FileResult]):
        where = os.fsdecode(result.path) if isinstance(result, FileResult) else "image"
        super().__init__("%s: %s (%s, status %d)" % (where, result.error or result.outcome, result.outcome,
                                                     result.status))
        self.result = result

    def __reduce__(self):
        return (OptimiseError, (self.result,))


for _cls in (Result, FileResult, OptimiseError):
    _cls.__module__ = "trimvex"
