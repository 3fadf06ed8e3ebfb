#!/usr/bin/env python3
"""The per-file peak-memory estimate against the real peak: for every file and switch set, the
estimate the engine makes from the header before decoding (printed by a small helper linked
against the engine), the real peak (maximum resident set, `/usr/bin/time -f %M`) of one trimvex
process on a copy of that one file, and estimate / peak. A ratio under 1.0 is an undershoot: a
run with "-max-memory" could go over its budget; those rows are marked "UNDER".

    bench/limits/memory_estimate.py [-b BINARY] [--sets real synthetic ...] [--only TEXT ...]
                             [--levels "" -lossless -png-s4] [--process 1] [--sizes 1 4 16]

Sets: the PNG bench set, corpus png/real, the APNG bench set, a few JPEG photos, and synthetic
images made here (noise RGBA, RGB, grey, 16-bit RGBA, palette-ish RGB of 200 colours, and half
noise / half flat RGBA, at 1, 4 and 16 megapixels, and a JPEG of noise at quality 100 without
subsampling, made with Pillow by /usr/bin/python3; an animation of ten 1000 x 1000 noise frames). JPEGs run at
the default switches and "-lossless" only ("-png-s4" does not touch them).

Build first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF &&
             cmake --build build/release -j2
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(TOP, "..", "shared", "corpus"), os.path.join(TOP, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(TOP, "..", "shared", "corpus"))
JPEGS = ["jpeg/photo", "jpeg/orientation"]


def build_tool(build, out):
    tool = os.path.join(out, "memory_estimate_tool")
    libs = subprocess.run(["pkg-config", "--libs", "libdeflate", "lcms2", "libpng"], check=True,
                          capture_output=True, text=True).stdout.split()
    subprocess.run(["g++", "-std=c++17", "-O2", "-I" + TOP, os.path.join(HERE, "memory_estimate_tool.cpp"),
                    os.path.join(build, "libtrimvex_core.a"), os.path.join(build, "libtrimvex_encoder.a"),
                    os.path.join(build, "libtrimvex_deflate.a"), os.path.join(build, "libtrimvex_platform.a"),
                    "-llodepng", "-lzopfli"] + libs + ["-lz", "-ljpeg", "-lturbojpeg", "-lmd", "-fopenmp",
                                                       "-lpthread", "-o", tool], check=True)
    return tool


# --- synthetic PNGs, written here (stored with zlib level 1: noise stays about as big as its pixels)

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)


def raw_rows(width, height, bpp, row):
    """Filter-type-0 rows; row(y) gives the row's bytes."""
    return b"".join(b"\0" + row(y) for y in range(height))


def write_png(path, width, height, bit_depth, colour, rows):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 1)))
        f.write(chunk(b"IEND", b""))


def noise_png(path, side, channels, bit_depth=8, colour=None):
    bpp = channels * bit_depth // 8
    colour = colour if colour is not None else {1: 0, 3: 2, 4: 6}[channels]
    rows = raw_rows(side, side, bpp, lambda y: os.urandom(side * bpp))
    write_png(path, side, side, bit_depth, colour, rows)


def palette_ish_png(path, side):
    """An RGB image of 200 random colours in random places: a palette would hold it."""
    colours = [os.urandom(3) for _ in range(200)]
    table = bytes(range(200))

    def row(y):
        picks = os.urandom(side)
        return b"".join(colours[p % 200] for p in picks)
    write_png(path, side, side, 8, 2, raw_rows(side, side, 3, row))


def half_noise_png(path, side):
    flat = b"\x40\x80\xc0\xff" * side

    def row(y):
        return os.urandom(side * 4) if y < side // 2 else flat
    write_png(path, side, side, 8, 6, raw_rows(side, side, 4, row))


def noise_apng(path, side, frames):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)))
        f.write(chunk(b"acTL", struct.pack(">II", frames, 0)))
        seq = 0
        for i in range(frames):
            f.write(chunk(b"fcTL", struct.pack(">IIIIIHHBB", seq, side, side, 0, 0, 1, 10, 0, 0)))
            seq += 1
            data = zlib.compress(raw_rows(side, side, 4, lambda y: os.urandom(side * 4)), 1)
            if i == 0:
                f.write(chunk(b"IDAT", data))
            else:
                f.write(chunk(b"fdAT", struct.pack(">I", seq) + data))
                seq += 1
        f.write(chunk(b"IEND", b""))


SIDES = {1: 1000, 4: 2000, 16: 4000}


def make_synthetic(folder, sizes):
    made = []
    for mp in sizes:
        side = SIDES[mp]
        for name, make in (("noise-rgba", lambda p: noise_png(p, side, 4)),
                           ("noise-rgb", lambda p: noise_png(p, side, 3)),
                           ("noise-grey", lambda p: noise_png(p, side, 1)),
                           ("noise-rgba16", lambda p: noise_png(p, side, 4, 16, 6)),
                           ("palette-ish", lambda p: palette_ish_png(p, side)),
                           ("half-noise-rgba", lambda p: half_noise_png(p, side))):
            path = os.path.join(folder, "%s-%dmp.png" % (name, mp))
            make(path)
            made.append(path)
        # A JPEG of noise at the highest quality without subsampling: the most coded data a pixel.
        path = os.path.join(folder, "noise-q100-%dmp.jpg" % mp)
        subprocess.run(["/usr/bin/python3", "-c", "import os, sys; from PIL import Image; s = int(sys.argv[2]); "
                        "Image.frombytes('RGB', (s, s), os.urandom(s * s * 3)).save(sys.argv[1], quality=100, "
                        "subsampling=0)", path, str(side)], check=True)
        made.append(path)
    path = os.path.join(folder, "noise-apng-10x1000.png")
    noise_apng(path, 1000, 10)
    made.append(path)
    return made


def listed(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.lower().endswith((".png", ".jpg", ".jpeg")))


def estimate(tool, path, threads, level):
    switches = ["-threads=%d" % threads] + (["-lossless"] if level == "-lossless" else [])
    out = subprocess.run([tool] + switches + [path], capture_output=True, text=True).stdout.split("\t")
    return None if len(out) < 2 or out[1].startswith("refused") else int(out[1])


def peak_kb(binary, path, switches, work):
    copy = os.path.join(work, "run-" + os.path.basename(path))
    shutil.copyfile(path, copy)
    report = os.path.join(work, "time.txt")
    child = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", binary] + switches + [copy],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        kb = int(f.read().split()[-1])
    changed = os.path.getsize(copy) != os.path.getsize(path)
    os.remove(copy)
    return kb, child.returncode, changed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", dest="binary", default=os.path.join(TOP, "build", "release", "trimvex"))
    parser.add_argument("--sets", nargs="*", default=["png", "real", "apng", "jpeg", "synthetic"])
    parser.add_argument("--levels", nargs="*", default=["", "-lossless", "-png-s4"])
    parser.add_argument("--process", type=int, default=1)
    parser.add_argument("--sizes", nargs="*", type=int, default=[1, 4, 16])
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--jpegs", type=int, default=6, help="JPEGs taken from the corpus photo folders")
    args = parser.parse_args()
    binary = os.path.realpath(args.binary)
    build = os.path.dirname(binary)
    work = tempfile.mkdtemp(prefix="memest-")
    try:
        tool = build_tool(build, work)
        files = []
        if "png" in args.sets:
            files += listed(os.path.join(CORPUS, "bench", "png"))
        if "real" in args.sets:
            files += listed(os.path.join(CORPUS, "png", "real"))
        if "apng" in args.sets:
            files += listed(os.path.join(CORPUS, "bench", "apng"))
        if "jpeg" in args.sets:
            jpegs = [p for d in JPEGS for p in listed(os.path.join(CORPUS, d))]
            jpegs.sort(key=os.path.getsize, reverse=True)
            files += jpegs[:args.jpegs]
        if "synthetic" in args.sets:
            folder = os.path.join(work, "synthetic")
            os.makedirs(folder)
            files += make_synthetic(folder, args.sizes)
        if args.only:
            files = [p for p in files if any(o in os.path.basename(p) for o in args.only)]
        threads = 1 if args.process <= 1 else max(2, min(32, os.cpu_count() or 1))
        print("%-44s %-10s %8s %9s %9s %7s  %s" % ("file", "switches", "MB in", "est MB", "peak MB", "ratio", ""))
        under = 0
        worst = None
        for path in files:
            is_jpeg = path.lower().endswith((".jpg", ".jpeg"))
            for level in args.levels:
                if is_jpeg and level.startswith("-png"):
                    continue
                est = estimate(tool, path, threads, level)
                switches = ["-process=%d" % args.process] + ([level] if level else [])
                kb, rc, changed = peak_kb(binary, path, switches, work)
                peak = kb / 1024
                ratio = est / 2**20 / peak if est else float("nan")
                flag = "UNDER" if est and ratio < 1.0 else ""
                if est and ratio < 1.0:
                    under += 1
                if est and (worst is None or ratio < worst[0]):
                    worst = (ratio, os.path.basename(path), level)
                print("%-44s %-10s %8.1f %9s %9.1f %7.2f  %s%s" % (
                    os.path.basename(path)[:44], level or "default", os.path.getsize(path) / 2**20,
                    "%.1f" % (est / 2**20) if est else "refused", peak, ratio, flag,
                    "" if rc in (0, 22) else " (exit %d)" % rc), flush=True)
        print("rows under 1.0: %d; lowest ratio: %s" % (under, "%.2f (%s %s)" % worst if worst else "-"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
