#!/usr/bin/env python3
"""Lossless PNG results side by side: trimvex ("-lossless" at the default level and at "-png-s0")
against optipng -o2, optipng -o7 and zopflipng -y, on fresh copies of the real corpus files and
the valid files of the conformance suite. Prints bytes and CPU seconds (user + system, all threads)
per tool, per file and in total, then the bars the search is held to.

Usage: bench/png/png_lossless_compare.py [--trimvex PATH] [--files N] [--only NAME_SUBSTRING]
Each tool runs once per file, so trimvex keeps several image threads as with a single file."""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The shared folder beside the clone, or beside the folder of worktrees.
SHARED = next((p for p in (os.path.join(ROOT, "..", "shared"), os.path.join(ROOT, "..", "..", "shared"))
               if os.path.isdir(p)), os.path.join(ROOT, "..", "shared"))
CORPUS = os.path.join(SHARED, "corpus", "png")


def tools(trimvex):
    return [
        ("tv-lossless", lambda f: [trimvex, "-lossless", f]),
        ("tv-s0", lambda f: [trimvex, "-lossless", "-png-s0", f]),
        ("optipng-o2", lambda f: ["optipng", "-quiet", "-o2", f]),
        ("optipng-o7", lambda f: ["optipng", "-quiet", "-o7", f]),
        # "-q" would be zopflipng's quick mode (no Zopfli at all), not a quiet switch.
        ("zopflipng-y", lambda f: ["zopflipng", "-y", f, f]),
    ]


def corpus_files():
    files = [os.path.join(CORPUS, "real", n) for n in sorted(os.listdir(os.path.join(CORPUS, "real")))]
    for name in sorted(os.listdir(os.path.join(CORPUS, "suite"))):
        if not name.startswith("x"):  # the x* files are deliberately broken
            files.append(os.path.join(CORPUS, "suite", name))
    return files


def sixteen_bit(path):
    with open(path, "rb") as f:
        header = f.read(25)
    return len(header) == 25 and header[24] == 16


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(command):
    before = child_cpu()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return child_cpu() - before


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trimvex", default=os.path.join(ROOT, "build", "release", "trimvex"))
    parser.add_argument("--files", type=int, default=0, help="only the first N files")
    parser.add_argument("--only", default="", help="only files whose name contains this")
    args = parser.parse_args()
    if not os.path.exists(args.trimvex):
        sys.exit("build the release binary first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release "
                 "-DTRIMVEX_TESTS=OFF && cmake --build build/release -j2")
    files = [f for f in corpus_files() if args.only in os.path.basename(f)]
    if args.files:
        files = files[: args.files]
    names = [t[0] for t in tools(args.trimvex)]
    size = {n: {} for n in names}
    cpu = {n: {} for n in names}
    original = {}
    deep = set()  # 16-bit inputs, which "-lossless" refuses by design
    with tempfile.TemporaryDirectory(prefix="trimvex-bench-") as work:
        for path in files:
            base = os.path.basename(path)
            original[base] = os.path.getsize(path)
            if sixteen_bit(path):
                deep.add(base)
            for name, command in tools(args.trimvex):
                copy = os.path.join(work, name + "-" + base)
                shutil.copyfile(path, copy)
                os.chmod(copy, 0o644)
                cpu[name][base] = run(command(copy))
                size[name][base] = os.path.getsize(copy)

    width = max(len(os.path.basename(f)) for f in files)
    header = f"{'file':<{width}} {'input':>8} " + " ".join(f"{n:>12}" for n in names)
    print("bytes")
    print(header)
    for base in original:
        print(f"{base:<{width}} {original[base]:>8} " + " ".join(f"{size[n][base]:>12}" for n in names))
    totals = {n: sum(size[n].values()) for n in names}
    print(f"{'TOTAL':<{width}} {sum(original.values()):>8} " + " ".join(f"{totals[n]:>12}" for n in names))
    print()
    print("CPU seconds (user + system)")
    print(f"{'file':<{width}} {'':>8} " + " ".join(f"{n:>12}" for n in names))
    for base in original:
        print(f"{base:<{width}} {'':>8} " + " ".join(f"{cpu[n][base]:>12.2f}" for n in names))
    cpu_totals = {n: sum(cpu[n].values()) for n in names}
    print(f"{'TOTAL':<{width}} {'':>8} " + " ".join(f"{cpu_totals[n]:>12.2f}" for n in names))
    shallow = [b for b in original if b not in deep]
    print(f"{'8-BIT ONLY':<{width}} {sum(original[b] for b in shallow):>8} "
          + " ".join(f"{sum(size[n][b] for b in shallow):>12}" for n in names)
          + f"   ({len(deep)} 16-bit inputs left out)")
    print()
    # Where the default level loses or wins bytes against zopflipng -y, biggest differences first.
    gaps = sorted(shallow, key=lambda b: abs(size["tv-lossless"][b] - size["zopflipng-y"][b]), reverse=True)
    print("largest differences to zopflipng -y on 8-bit inputs (bytes, + = trimvex larger)")
    for base in gaps[:12]:
        print(f"{base:<{width}} {size['tv-lossless'][base] - size['zopflipng-y'][base]:>+9}")
    print()

    def bar(text, ok):
        print(f"[{'met' if ok else 'NOT met'}] {text}")

    tv, s0 = totals["tv-lossless"], totals["tv-s0"]
    zop, o7, o2 = totals["zopflipng-y"], totals["optipng-o7"], totals["optipng-o2"]
    print(f"default level below zopflipng -y by: {100.0 * (zop - tv) / zop:+.2f} % bytes")
    tv8 = sum(size["tv-lossless"][b] for b in shallow)
    zop8 = sum(size["zopflipng-y"][b] for b in shallow)
    print(f"default level below zopflipng -y on 8-bit inputs by: {100.0 * (zop8 - tv8) / zop8:+.2f} % bytes")
    bar("default level total bytes at least 3 % below zopflipng -y", tv <= zop * 0.97)
    bar("default level total bytes below optipng -o7", tv < o7)
    bar("default level total CPU below zopflipng -y", cpu_totals["tv-lossless"] < cpu_totals["zopflipng-y"])
    bar("-png-s0 total bytes below optipng -o2", s0 < o2)
    bar("-png-s0 total CPU below optipng -o2", cpu_totals["tv-s0"] < cpu_totals["optipng-o2"])


if __name__ == "__main__":
    main()
