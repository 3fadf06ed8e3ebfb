"""Which paths a run takes: the files given and every entry of the folders given, the candidates
by their name, and the lists of paths that -files-from= names."""
from __future__ import annotations

import os
import sys
from typing import List, Optional, Sequence, Tuple

NOT_A_CANDIDATE = "not a .png, .jpg, .jpeg or .webp name"
MISSING = "no such file or folder, or one that cannot be read"

ACCEPTED_EXTENSIONS = {"PNG", "png", "jpg", "JPG", "JPEG", "jpeg", "webp", "WEBP"}


def has_accepted_extension(path: str) -> bool:
    dot = path.rfind(".")
    return (path if dot < 0 else path[dot + 1:]) in ACCEPTED_EXTENSIONS


def build_file_list(paths: Sequence[str]) -> Tuple[List[str], List[str], List[str]]:
    """(candidates, not candidates, missing paths): files as given and every entry of the folders,
    in order; the not candidates are the files without an image name."""
    files: List[str] = []
    others: List[str] = []
    missing: List[str] = []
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
    candidates: List[str] = []
    for f in files:
        (candidates if has_accepted_extension(f) else others).append(os.path.abspath(f))
    return candidates, others, missing


def read_path_list(name: str) -> List[str]:
    """The paths a list file names: one a line, or NUL-separated when it holds any NUL byte; "-"
    reads standard input."""
    if name == "-":
        data = sys.stdin.buffer.read()
    else:
        with open(name, "rb") as f:
            data = f.read()
    parts = data.split(b"\0") if b"\0" in data else data.splitlines()
    return [os.fsdecode(p) for p in parts if p.strip()]


def stat_key(path: str) -> Optional[Tuple[int, int]]:
    """(size, modification time in ns), by which the ledger and the workers tell a file unchanged;
    None for a file that cannot be read."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return st.st_size, st.st_mtime_ns
