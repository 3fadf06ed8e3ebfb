#!/usr/bin/env python3
"""JPEG lossless transcoding, file by file: trimvex against mozjpeg's and Debian's jpegtran.

For every file and tool: user and system CPU seconds, minor page faults, peak resident size and
wall time of the child process (os.wait4), the output's size, and the CPU ratio against mozjpeg's
"jpegtran -copy none" (its lossless optimiser: optimised tables, progressive, scan search). Every
tool runs on a fresh copy; the tools alternate within a round and each keeps its run of least CPU
over ROUNDS rounds (the machine is shared). The files: the valid files of the corpus's JPEG folders
and camera-sized photographs made with Pillow in a temporary folder (two Kodak images of
corpus/png/real tiled, scaled and lightly noised: 6, 12 and 16 megapixels, sequential and
progressive, 4:2:0 and 4:4:4). A child's peak resident size includes the Python process it was
forked from (about 15 MB here), so small files all show that much.

usage: bench/jpeg/lossless_vs_jpegtran.py [-b TRIMVEX ...] [--switches "-lossless -strip -jpg-s4"]
                                          [--rounds 3] [--no-corpus] [--no-photos] [FILE ...]
Several -b give a column set each (e.g. main's build and this tree's).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))
TOOLS_DIR = os.path.join(os.path.dirname(CORPUS), "tools")
MOZ_JPEGTRAN = os.path.join(TOOLS_DIR, "mozjpeg", "jpegtran")
PYTHON = "/usr/bin/python3"  # Debian's interpreter, which has python3-pil

MAKE_PHOTOS = r'''
import sys
from PIL import Image
corpus, out = sys.argv[1], sys.argv[2]
a = Image.open(corpus + "/png/real/kodim23.png").convert("RGB")
b = Image.open(corpus + "/png/real/kodim02.png").convert("RGB")
m = Image.new("RGB", (1536, 1024))
m.paste(a, (0, 0)); m.paste(b, (768, 0))
m.paste(b.transpose(Image.FLIP_LEFT_RIGHT), (0, 512)); m.paste(a.transpose(Image.FLIP_LEFT_RIGHT), (768, 512))
def photo(w, h):
    p = m.resize((w, h), Image.BICUBIC)
    return Image.blend(p, Image.effect_noise((w, h), 6).convert("RGB"), 0.04)
photo(3072, 2048).save(out + "/photo-6mp-q88.jpg", quality=88)
photo(3072, 2048).save(out + "/photo-6mp-q88-progressive.jpg", quality=88, progressive=True)
p12 = photo(4000, 3000)
p12.save(out + "/photo-12mp-q90-444.jpg", quality=90, subsampling=0)
p12.save(out + "/photo-12mp-q90-444-progressive.jpg", quality=90, subsampling=0, progressive=True)
photo(5016, 3344).save(out + "/photo-16mp-q92.jpg", quality=92)
'''


def corpus_files():
    files = []
    for sub in ("jpeg/photo", "jpeg/orientation", "jpeg/edge"):
        d = os.path.join(CORPUS, sub)
        if os.path.isdir(d):
            files += [os.path.join(d, n) for n in sorted(os.listdir(d)) if n.lower().endswith((".jpg", ".jpeg"))]
    return files


def is_valid(path):
    """A file counts when jpegtran reads it without error or warning and it is not CMYK (which
    "-strip" refuses by design)."""
    r = subprocess.run(["jpegtran", "-copy", "none", "-outfile", os.devnull, path], capture_output=True)
    if r.returncode != 0 or r.stderr:
        return False
    with open(path, "rb") as f:
        data = f.read()
    i = 2
    while i + 4 <= len(data) and data[i] == 0xFF:
        m, length = data[i + 1], data[i + 2] << 8 | data[i + 3]
        if m in (0xC0, 0xC1, 0xC2):
            return data[i + 9] != 4
        i += 2 + length
    return True


def run(command, path_out, path_in):
    """One child: (user s, system s, minor faults, peak KB, wall s, output bytes; the input's size
    when the tool wrote nothing)."""
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    size = os.path.getsize(path_out if os.path.exists(path_out) else path_in)
    return (usage.ru_utime, usage.ru_stime, usage.ru_minflt, usage.ru_maxrss, wall, size)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", dest="binaries", action="append")
    parser.add_argument("--switches", default="-lossless -strip -jpg-s4")
    parser.add_argument("--rounds", type=int, default=int(os.environ.get("ROUNDS", "3")))
    parser.add_argument("--no-corpus", action="store_true")
    parser.add_argument("--no-photos", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    binaries = [os.path.realpath(b) for b in (args.binaries or [os.path.join(TOP, "build", "release", "trimvex")])]
    switches = args.switches.split()
    work = tempfile.mkdtemp(prefix="jpeg-lossless-")
    try:
        files = list(args.files)
        if not args.no_corpus:
            files += [f for f in corpus_files() if is_valid(f)]
        if not args.no_photos:
            photos = os.path.join(work, "photos")
            os.mkdir(photos)
            subprocess.run([PYTHON, "-c", MAKE_PHOTOS, CORPUS, photos], check=True)
            files += [os.path.join(photos, n) for n in sorted(os.listdir(photos))]
        tools = [("mozjpeg", lambda src, out: [MOZ_JPEGTRAN, "-copy", "none", "-outfile", out, src], False),
                 ("debian", lambda src, out: ["jpegtran", "-copy", "none", "-optimize", "-progressive",
                                              "-outfile", out, src], False)]
        for i, b in enumerate(binaries):
            label = "trimvex" if len(binaries) == 1 else "trimvex%d" % (i + 1)
            tools.append((label, lambda src, out, b=b: [b] + switches + [src], True))
        best = {}
        for _ in range(args.rounds):
            for f in files:
                for name, command, in_place in tools:
                    copy = os.path.join(work, "in-" + os.path.basename(f))
                    shutil.copyfile(f, copy)
                    os.chmod(copy, 0o644)
                    out = copy if in_place else copy + ".out.jpg"
                    r = run(command(copy, out), out, copy)
                    key = (f, name)
                    if key not in best or r[0] + r[1] < best[key][0] + best[key][1]:
                        best[key] = r
                    for p in (copy, copy + ".out.jpg"):
                        if os.path.exists(p):
                            os.remove(p)
        print("binaries: " + ", ".join("%s = %s" % (t[0], b) for t, b in zip(tools[2:], binaries)))
        print("switches: %s; rounds: %d (least CPU kept); load average at the end: %s" % (
            args.switches, args.rounds, " ".join(open("/proc/loadavg").read().split()[:3])))
        print()
        head = "| file | bytes in |"
        for name, _, _ in tools:
            head += " %s bytes | %s CPU s (user+sys) | sys s | faults | peak MB | wall s |" % (name, name)
        for name, _, _ in tools[2:]:
            head += " %s CPU / mozjpeg |" % name
        print(head)
        print("|" + "---|" * (2 + 6 * len(tools) + len(tools) - 2))
        totals = {name: [0.0, 0.0, 0, 0] for name, _, _ in tools}
        for f in files:
            row = "| %s | %d |" % (os.path.basename(f), os.path.getsize(f))
            for name, _, _ in tools:
                u, s, flt, rss, wall, size = best[(f, name)]
                row += " %d | %.3f | %.3f | %d | %.1f | %.3f |" % (size, u + s, s, flt, rss / 1024.0, wall)
                t = totals[name]
                t[0] += u + s
                t[1] += s
                t[2] += flt
                t[3] += size
            moz = best[(f, "mozjpeg")]
            for name, _, _ in tools[2:]:
                r = best[(f, name)]
                row += " %.2f |" % ((r[0] + r[1]) / max(moz[0] + moz[1], 1e-6))
            print(row)
        print()
        print("| tool | bytes | CPU s | sys s | faults | CPU / mozjpeg |")
        print("|---|---|---|---|---|---|")
        for name, _, _ in tools:
            t = totals[name]
            print("| %s | %d | %.2f | %.2f | %d | %.2f |" % (name, t[3], t[0], t[1], t[2],
                                                           t[0] / max(totals["mozjpeg"][0], 1e-6)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
