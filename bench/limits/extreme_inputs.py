#!/usr/bin/env python3
"""Hostile and extreme inputs: CPU per pixel of tall, wide and narrow images against the square
image of the same pixel count, and time, peak memory and outcome of files whose headers claim more
than their data holds (JPEGs and a PNG declaring huge sizes, a progressive JPEG with one scan
repeated 5,000 times, an animation of many frames on a big canvas, a PNG of 100,000 chunks).

    bench/limits/extreme_inputs.py [-b BINARY ...] [--timeout SECONDS] [--levels "" -png-s4] [--only NAME ...]

Every binary runs every case, file by file in alternation (several -b: e.g. main's build for
"before" and this tree's for "after"). CPU is user + system of the child, peak is its maximum
resident set. "x square" is the CPU per pixel against the square image of the same pixel count at
the same switches. A run stopped by the timeout shows ">" before its CPU. A file that was not
rewritten must be byte-identical afterwards; "CHANGED" flags one that is not.

Build first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF &&
             cmake --build build/release -j2 --target trimvex
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))
MAKER = os.path.join(TOP, "build", "bench-tools", "extreme_inputs_make")
MAKER_SOURCES = [os.path.join(HERE, "extreme_inputs_make.cpp")] + [
    os.path.join(TOP, "tests", "support", name)
    for name in ("extreme_inputs.cpp", "test_support.cpp", "jpeg_support.cpp", "apng_support.cpp")]

# (shape, the square image it is compared with)
SHAPES = [
    ("grey-16x60000.png", "grey-960x1000.png"),
    ("grey-60000x16.png", "grey-960x1000.png"),
    ("texture-16x60000.png", "texture-960x1000.png"),
    ("grey-1x10000.png", "grey-100x100.png"),
    ("grey-1x40000.png", "grey-200x200.png"),
    ("grey-1x2000000.png", "grey-1414x1414.png"),
    ("sprites-64x8192.png", "sprites-1024x512.png"),
]
# (file, switches)
CLAIMS = [
    ("claims-60000x60000.jpg", []),
    ("claims-60000x60000.jpg", ["-lossless"]),
    ("claims-30000x30000-progressive.jpg", []),
    ("repeated-scan-1024x1024.jpg", []),
    ("claims-30000x30000.png", []),
    ("claims-16000x16000.jpg", []),
    ("claims-16000x16000-progressive.jpg", []),
    ("claims-16000x16000.png", []),
    ("frames-500-on-2000x2000.png", []),
    ("chunks-50000-256x256.png", []),
]


def build_maker():
    newest = max(os.path.getmtime(p) for p in MAKER_SOURCES + [os.path.join(TOP, "tests", "support", "extreme_inputs.h")])
    if os.path.exists(MAKER) and os.path.getmtime(MAKER) >= newest:
        return
    os.makedirs(os.path.dirname(MAKER), exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libpng"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["g++", "-O2", "-std=c++17", "-I" + os.path.join(TOP, "tests"), '-DTRIMVEX_BINARY=""',
                    '-DTRIMVEX_CORPUS_DIR=""'] + MAKER_SOURCES + ["-o", MAKER] + flags + ["-ljpeg", "-lz"],
                   check=True)


def pixels_of(name):
    """The pixels a file's name declares (its WxH), which for the claiming files is the header's."""
    w, h = re.search(r"(\d+)x(\d+)", name).groups()
    return int(w) * int(h)


def run(binary, path, switches, timeout):
    """CPU seconds, peak MB, wall seconds, timed out, the -json report (or None)."""
    start = time.monotonic()
    child = subprocess.Popen([binary, "-json"] + switches + [path], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    timed_out = False
    deadline = start + timeout
    status = None
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() > deadline:
            timed_out = True
            os.killpg(child.pid, signal.SIGKILL)
            pid, status, usage = os.wait4(child.pid, 0)
            break
        time.sleep(0.01)
    wall = time.monotonic() - start
    out = child.stdout.read().decode(errors="replace")
    child.returncode = os.waitstatus_to_exitcode(status)
    report = None
    for line in out.splitlines():
        try:
            report = json.loads(line)
        except ValueError:
            pass
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, wall, timed_out, report


def outcome_words(report, timed_out, identical):
    if timed_out:
        return "stopped by the bench's timeout"
    if report is None:
        return "no report (crashed?)"
    words = report["outcome"]
    if report["outcome"] == "rewritten":
        words += " %d -> %d" % (report["bytes_in"], report["bytes_out"])
    elif not identical:
        words += " CHANGED"
    if report.get("error"):
        words += ": " + report["error"]
    return words


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", dest="binaries", action="append")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--levels", nargs="*", default=["", "-png-s4"])
    parser.add_argument("--only", nargs="*", default=None, help="only cases whose file name contains one of these")
    args = parser.parse_args()
    binaries = [os.path.realpath(b) for b in (args.binaries or [os.path.join(TOP, "build", "release", "trimvex")])]
    build_maker()
    work = tempfile.mkdtemp(prefix="extreme-")
    try:
        fixtures = os.path.join(work, "fixtures")
        os.makedirs(fixtures)
        subprocess.run([MAKER, fixtures, CORPUS], check=True)
        cases = []
        for shape, square in SHAPES:
            if not os.path.exists(os.path.join(fixtures, shape)):
                continue
            if args.only and not any(o in shape or o in square for o in args.only):
                continue
            for level in args.levels:
                switches = [level] if level else []
                cases.append((square, switches, None))
                cases.append((shape, switches, square))
        for name, switches in CLAIMS:
            if not args.only or any(o in name for o in args.only):
                cases.append((name, switches, None))

        print("| input | bytes | switches | binary | CPU s | CPU ns/pixel | x square | peak MB | wall s | outcome |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        per_pixel = {}
        done = set()
        for name, switches, square in cases:
            key = (name, tuple(switches))
            if key in done:
                continue
            done.add(key)
            source = os.path.join(fixtures, name)
            original = open(source, "rb").read()
            for binary in binaries:
                label = os.path.relpath(binary, TOP) if binary.startswith(TOP) else binary
                path = os.path.join(work, name)
                shutil.copyfile(source, path)
                cpu, peak, wall, timed_out, report = run(binary, path, switches, args.timeout)
                identical = open(path, "rb").read() == original
                pixels = pixels_of(name)
                ns = cpu * 1e9 / pixels
                per_pixel[(name, tuple(switches), binary)] = ns
                ratio = ""
                if square is not None and (square, tuple(switches), binary) in per_pixel:
                    ratio = "%.2f" % (ns / per_pixel[(square, tuple(switches), binary)])
                elif square is None and name.startswith(("grey-", "texture-", "sprites-")):
                    ratio = "1"
                cpu_text = ("> %.1f" if timed_out else "%.2f") % cpu
                print("| %s | %d | %s | %s | %s | %.0f | %s | %.0f | %.1f | %s |" % (
                    name, len(original), " ".join(switches) or "(default)", label, cpu_text, ns, ratio, peak, wall,
                    outcome_words(report, timed_out, identical)))
                sys.stdout.flush()
                os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
