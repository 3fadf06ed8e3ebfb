#!/usr/bin/env python3
"""How well "-timeout=" holds: wall and CPU seconds, size and outcome of long-running files with
and without a time limit, for one binary or several side by side (e.g. main's build as "before").

    bench/limits/time_limit.py [-b BINARY ...] [--limits 0 2] [--runs 3] [--switches=SET ...] [FILE ...]

--switches=SET (repeatable, e.g. --switches= --switches="-lossless -png-s4") gives one set of
switches a row; without it the default switches. --big-photo adds a 16.8-megapixel photograph
(5016 x 3344, two Kodak images of corpus/png/real tiled, scaled and lightly noised with Pillow in a
temporary folder) as a PNG and as a JPEG (quality 92); --levels runs every level on it: the PNG
files at "-png-s0".."-png-s4" and the default, each lossless and lossy, the JPEG files at
"-jpg-s0".."-jpg-s4" and the default, each lossless and lossy.

Every binary runs every case in alternation, --runs times; the table gives each run. CPU is user +
system of the child. Limit 0 means no -timeout= switch. Without files: the bench set's largest
photo-like PNG, a large animation and the bench set's largest PNG.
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
DEFAULT_FILES = ["bench/png/wallpaper-truchet-2048.png", "bench/apng/lincity-commune.png", "bench/png/etr-frontH.png"]
PYTHON = "/usr/bin/python3"  # Debian's interpreter, which has python3-pil

MAKE_PHOTO = r'''
import sys
from PIL import Image
corpus, out = sys.argv[1], sys.argv[2]
a = Image.open(corpus + "/png/real/kodim23.png").convert("RGB")
b = Image.open(corpus + "/png/real/kodim02.png").convert("RGB")
m = Image.new("RGB", (1536, 1024))
m.paste(a, (0, 0)); m.paste(b, (768, 0))
m.paste(b.transpose(Image.FLIP_LEFT_RIGHT), (0, 512)); m.paste(a.transpose(Image.FLIP_LEFT_RIGHT), (768, 512))
w, h = 5016, 3344
p = Image.blend(m.resize((w, h), Image.BICUBIC), Image.effect_noise((w, h), 6).convert("RGB"), 0.04)
p.save(out + "/photo-16.8mp.png", compress_level=6)
p.save(out + "/photo-16.8mp.jpg", quality=92)
'''

PNG_LEVELS = ["-png-s%d" % n for n in range(5)] + [""]
JPEG_LEVELS = ["-jpg-s%d" % n for n in range(5)] + [""]


def run(binary, path, switches):
    start = time.monotonic()
    child = subprocess.Popen([binary, "-json"] + switches + [path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = child.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    report = None
    for line in out.splitlines():
        try:
            report = json.loads(line)
        except ValueError:
            pass
    return wall, usage.ru_utime + usage.ru_stime, report


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", dest="binaries", action="append")
    parser.add_argument("--limits", nargs="+", type=int, default=[0, 2])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--switches", action="append", help='one switch set, e.g. --switches="-lossless -png-s4"')
    parser.add_argument("--big-photo", action="store_true", help="add the 16.8-megapixel photograph (PNG, JPEG)")
    parser.add_argument("--levels", action="store_true", help="every level, lossless and lossy, on the photograph")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    binaries = [os.path.realpath(b) for b in (args.binaries or [os.path.join(TOP, "build", "release", "trimvex")])]
    work = tempfile.mkdtemp(prefix="time-limit-")
    files = list(args.files)
    if args.big_photo or args.levels:
        subprocess.run([PYTHON, "-c", MAKE_PHOTO, CORPUS, work], check=True)
        files += [os.path.join(work, "photo-16.8mp.png"), os.path.join(work, "photo-16.8mp.jpg")]
    if not files:
        files = [os.path.join(CORPUS, f) for f in DEFAULT_FILES]
    try:
        print("| file | switches | limit s | binary | run | wall s | CPU s | bytes out | outcome | load |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        for source in files:
            sets = args.switches or [""]
            if args.levels and os.path.dirname(source) == work:
                levels = JPEG_LEVELS if source.endswith(".jpg") else PNG_LEVELS
                sets = [(l + " -lossless").strip() for l in levels] + levels
            for switch_set in sets:
                switches = switch_set.split()
                for limit in args.limits:
                    extra = ["-timeout=%d" % limit] if limit else []
                    for r in range(args.runs):
                        for binary in binaries:
                            label = os.path.relpath(binary, TOP) if binary.startswith(TOP) else binary
                            path = os.path.join(work, "run-" + os.path.basename(source))
                            shutil.copyfile(source, path)
                            os.chmod(path, 0o644)
                            wall, cpu, report = run(binary, path, switches + extra)
                            outcome = report["outcome"] if report else "no report"
                            if report and report.get("mode"):
                                outcome += " (%s)" % report["mode"]
                            load = open("/proc/loadavg").read().split()[0]
                            print("| %s | %s | %s | %s | %d | %.2f | %.2f | %s | %s | %s |" % (
                                os.path.basename(source), switch_set or "(default)", limit or "none", label, r + 1,
                                wall, cpu, report["bytes_out"] if report else "-", outcome, load), flush=True)
                            os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
