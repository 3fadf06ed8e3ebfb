#!/usr/bin/env python3
"""Peak memory on JPEGs that are mostly metadata, against twice the file plus 64 MB.

Makes, in a temporary folder, JPEGs of about 262 MB: a corpus photo (jpeg/orientation/Landscape_1.jpg,
whose own quality sends the default run down the lossless path, or the same picture saved at
quality 97 with Pillow, which the default run re-encodes) with 4,000 APP segments of 65,533 random
bytes after its start-of-image marker, one file per segment kind (APP1, APP2, APP3, APP14). Every
binary runs every file under every switch set on a fresh copy, one process each; the table gives
the peak resident size (os.wait4), the bar (2 x file + 64 MB), CPU and wall seconds, and the
outcome with the output's size.

usage: bench/limits/metadata_memory.py [-b BINARY ...] [--segments 4000] [--switches SET ...]
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))
PYTHON = "/usr/bin/python3"  # Debian's interpreter, which has python3-pil
SOURCE = "jpeg/orientation/Landscape_1.jpg"
DEFAULT_SETS = ["", "-lossless", "-nostrip", "-strip"]


def make_files(work, segments):
    base = os.path.join(CORPUS, SOURCE)
    q97 = os.path.join(work, "base-q97.jpg")
    subprocess.run([PYTHON, "-c", "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2], quality=97)",
                    base, q97], check=True)
    files = []
    for name, source, marker in (("app1-lossless-path", base, 0xE1), ("app2-lossless-path", base, 0xE2),
                                 ("app3-lossless-path", base, 0xE3), ("app14-lossless-path", base, 0xEE),
                                 ("app1-reencoded", q97, 0xE1), ("app3-reencoded", q97, 0xE3)):
        with open(source, "rb") as f:
            jpeg = f.read()
        segment = bytes([0xFF, marker]) + (65535).to_bytes(2, "big") + os.urandom(65533)
        path = os.path.join(work, name + ".jpg")
        with open(path, "wb") as f:
            f.write(jpeg[:2])
            for _ in range(segments):
                f.write(segment)
            f.write(jpeg[2:])
        files.append(path)
    return files


def run(binary, path, switches):
    start = time.monotonic()
    child = subprocess.Popen([binary, "-json"] + switches + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read().decode(errors="replace")
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    report = None
    for line in out.splitlines():
        try:
            report = json.loads(line)
        except ValueError:
            pass
    return usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime, wall, report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", dest="binaries", action="append")
    parser.add_argument("--segments", type=int, default=4000)
    parser.add_argument("--switches", action="append")
    args = parser.parse_args()
    binaries = [os.path.realpath(b) for b in (args.binaries or [os.path.join(TOP, "build", "release", "trimvex")])]
    work = tempfile.mkdtemp(prefix="metadata-memory-")
    try:
        files = make_files(work, args.segments)
        print("| file | MB | switches | binary | peak MB | 2 x file + 64 MB | within | CPU s | wall s | outcome |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for source in files:
            mb = os.path.getsize(source) / 1048576.0
            bar = 2 * mb + 64
            for switch_set in args.switches or DEFAULT_SETS:
                for binary in binaries:
                    copy = os.path.join(work, "run.jpg")
                    shutil.copyfile(source, copy)
                    peak, cpu, wall, report = run(binary, copy, switch_set.split())
                    outcome = "no report"
                    if report:
                        outcome = "%s, %s bytes" % (report.get("outcome"), report.get("bytes_out"))
                    label = os.path.relpath(binary, TOP) if binary.startswith(TOP) else binary
                    print("| %s | %.0f | %s | %s | %.0f | %.0f | %s | %.2f | %.2f | %s |" % (
                        os.path.basename(source), mb, switch_set or "(default)", label, peak, bar,
                        "yes" if peak <= bar else "no", cpu, wall, outcome), flush=True)
                    os.remove(copy)
        print("\nload average at the end: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
