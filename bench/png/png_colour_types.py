#!/usr/bin/env python3
"""Colour types on small PNGs: trimvex's default against ECT -9 on the PNG suite
(../shared/corpus/png/suite, every file whose name does not start with "x", the broken ones).

On tiny images the colour type weighs more than the deflate stream: a palette costs its PLTE
(and tRNS) chunk, grey at a low depth or truecolour with a colour key often costs less. For each
file, both tools run on their own copy, one after the other; the table shows each output's colour
type / bit depth (+t: a tRNS chunk, /P: palette entries) and bytes, the files where ECT -9 is
smaller first, and the totals. Every output is checked with libpng against its input's visible
pixels.

  bench/png/png_colour_types.py [--trimvex build/release/trimvex]"""
import argparse
import glob
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_frontier  # noqa: E402  (the shared folder, ECT and the libpng pixel check)


def colour_type(path):
    data = open(path, "rb").read()
    depth, kind = data[24], data[25]
    plte = data.find(b"PLTE")
    entries = struct.unpack(">I", data[plte - 4:plte])[0] // 3 if plte > 0 else 0
    return f"{kind}/{depth}" + ("+t" if b"tRNS" in data else "") + (f"/P{entries}" if entries else "")


def run(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trimvex", default=os.path.join(png_frontier.ROOT, "build", "release", "trimvex"))
    args = parser.parse_args()
    same = png_frontier.build_helper("png_pixels_same", "libpng")
    suite = os.path.join(png_frontier.SHARED, "corpus", "png", "suite")
    files = sorted(f for f in glob.glob(os.path.join(suite, "*.png")) if not os.path.basename(f).startswith("x"))
    tools = [("trimvex", lambda f: [args.trimvex, "-lossless", "-strip", f]),
             ("ECT -9", lambda f: [png_frontier.ECT, "-9", "-strip", "-quiet", f])]
    rows, totals, bad = [], {name: [0, 0.0] for name, _ in tools}, []
    with tempfile.TemporaryDirectory(prefix="trimvex-colour-types-") as work:
        for path in files:
            row = [os.path.basename(path), colour_type(path)]
            for name, command in tools:
                copy = os.path.join(work, "copy.png")
                shutil.copyfile(path, copy)
                os.chmod(copy, 0o644)
                totals[name][1] += run(command(copy))
                size = os.path.getsize(copy)
                totals[name][0] += size
                row += [colour_type(copy), size]
                if subprocess.run([same, path, copy]).returncode != 0:
                    bad.append((name, row[0]))
            rows.append(row)
    rows.sort(key=lambda r: (r[3] - r[5]), reverse=True)
    print("| file | input | trimvex | bytes | ECT -9 | bytes | difference |")
    print("|---|---|---|---:|---|---:|---:|")
    for r in rows:
        print(f"| {r[0]} | {r[1]} | {r[2]} | {r[3]:,} | {r[4]} | {r[5]:,} | {r[3] - r[5]:+,} |")
    t, e = totals["trimvex"], totals["ECT -9"]
    print(f"\n{len(rows)} files: trimvex {t[0]:,} bytes, {t[1]:.2f} CPU s; ECT -9 {e[0]:,} bytes, {e[1]:.2f} CPU s; "
          f"bytes {t[0] / e[0]:.4f} x ECT -9")
    print("[met] every output shows its input's pixels" if not bad else f"[NOT met] pixels changed: {bad}")


if __name__ == "__main__":
    main()
