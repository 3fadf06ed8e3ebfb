"""What a run did, its exit code (the command line's for the same files and switches) and the text
the runner's command line ends with."""
from __future__ import annotations

from dataclasses import dataclass, field
from typing import List, Optional, Tuple

LISTED_SKIPS = 100  # the summary names at most this many skipped files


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


def exit_code(quiet: bool, path_count: int, run_status: int, failure: bool, attention: bool) -> int:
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
