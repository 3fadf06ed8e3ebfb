"""What a run prints as it goes: a -v line a file and the progress line on standard error, a -json
object a file on standard output, in the command line's words."""
from __future__ import annotations

import os
import sys


class Reports:
    """-v lines and the progress line on standard error, -json lines on standard output."""

    CLEAR = "\r\033[K"

    def __init__(self, file_lines: bool, json_lines: bool, progress: bool, total: int, dry_run: bool) -> None:
        self.file_lines, self.json_lines, self.progress = file_lines, json_lines, progress
        self.total, self.done, self.saved, self.dry_run = total, 0, 0, dry_run

    def file(self, path: str, kind: str, status_byte: int, outcome: str, bytes_in: int, bytes_out: int, mode: str,
             seconds: float, error: str) -> None:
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

    def group_done(self, count: int) -> None:
        self.done += count
        if self.progress:
            sys.stderr.write("%s[%d/%d files] %s %d bytes" % (self.CLEAR, self.done, self.total,
                                                            "would save" if self.dry_run else "saved", self.saved))
            sys.stderr.flush()

    def finish(self) -> None:
        if self.progress:
            sys.stderr.write(self.CLEAR)
            sys.stderr.flush()
