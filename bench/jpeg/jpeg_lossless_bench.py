#!/usr/bin/env python3
"""Lossless JPEG transcoding: trimvex "-lossless -strip -jpg-sN" against jpegtran and jpegoptim.

Runs every tool on fresh copies of the valid files of the JPEG corpus (one process per file) and
prints total bytes, the gain against jpegtran and jpegoptim, the number of files larger than
jpegtran's output, and the
CPU time of the child processes (the least of ROUNDS runs, default 3).

usage: bench/jpeg/jpeg_lossless_bench.py [path/to/trimvex] [corpus/jpeg]
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRIMVEX = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build", "release", "trimvex")
# The shared folder beside the clone, or beside the folder of worktrees.
SHARED = next((p for p in (os.path.join(TOP, "..", "shared"), os.path.join(TOP, "..", "..", "shared"))
               if os.path.isdir(p)), os.path.join(TOP, "..", "shared"))
CORPUS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(SHARED, "corpus", "jpeg")


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def corpus_files():
    files = []
    for root, _, names in os.walk(CORPUS):
        for n in sorted(names):
            if n.lower().endswith((".jpg", ".jpeg")):
                files.append(os.path.join(root, n))
    return sorted(files)


def is_valid(path):
    """A file counts when jpegtran reads it without error or warning and it is not CMYK (which
    "-strip" refuses by design)."""
    r = subprocess.run(["jpegtran", "-copy", "none", "-outfile", os.devnull, path],
                       capture_output=True)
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


def run_tool(name, files, command):
    """Runs command(copy, out) on a fresh copy of every file; returns sizes and CPU seconds."""
    sizes = {}
    with tempfile.TemporaryDirectory() as tmp:
        copies = []
        for f in files:
            dst = os.path.join(tmp, os.path.basename(f))
            shutil.copyfile(f, dst)
            os.chmod(dst, 0o644)
            copies.append(dst)
        start = children_cpu()
        for src, dst in zip(files, copies):
            out = dst + ".out.jpg"
            subprocess.run(command(dst, out), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            result = out if os.path.exists(out) else dst
            sizes[src] = os.path.getsize(result)
        cpu = children_cpu() - start
    return sizes, cpu


def main():
    files = [f for f in corpus_files() if is_valid(f)]
    original = {f: os.path.getsize(f) for f in files}
    tools = [
        ("jpegtran -copy none -optimize -progressive",
         lambda src, out: ["jpegtran", "-copy", "none", "-optimize", "-progressive", "-outfile", out, src]),
        ("jpegoptim --strip-all --all-progressive",
         lambda src, out: ["jpegoptim", "-q", "--strip-all", "--all-progressive", src]),
    ]
    for level in range(5):
        tools.append((f"trimvex -lossless -strip -jpg-s{level}",
                      lambda src, out, level=level: [TRIMVEX, "-lossless", "-strip", f"-jpg-s{level}", src]))
    # The machine is shared: every tool runs ROUNDS times, interleaved, and keeps its least CPU.
    rounds = int(os.environ.get("ROUNDS", "3"))
    best = {}
    for _ in range(rounds):
        for name, cmd in tools:
            sizes, cpu = run_tool(name, files, cmd)
            if name not in best or cpu < best[name][1]:
                best[name] = (sizes, cpu)
    results = [(name, *best[name]) for name, _ in tools]
    ref_sizes, ref_cpu = results[0][1], results[0][2]
    optim_sizes = results[1][1]
    ref_total = sum(ref_sizes.values())
    optim_total = sum(optim_sizes.values())
    print(f"{len(files)} files, {sum(original.values())} bytes before")
    print(f"{'tool':45} {'bytes':>10} {'vs jpegtran':>12} {'vs jpegoptim':>13} {'> jpegtran':>11} "
          f"{'CPU s':>7} {'CPU x':>6}")
    for name, sizes, cpu in results:
        total = sum(sizes.values())
        larger = sum(1 for f in files if sizes[f] > ref_sizes[f])
        print(f"{name:45} {total:>10} {100.0 * (total - ref_total) / ref_total:>+11.2f}% "
              f"{100.0 * (total - optim_total) / optim_total:>+12.2f}% {larger:>11} "
              f"{cpu:>7.2f} {cpu / ref_cpu if ref_cpu else 0:>6.2f}")
    if "-v" in os.environ.get("BENCH_FLAGS", ""):
        s4 = results[-1][1]
        for f in files:
            print(f"{os.path.basename(f):32} {original[f]:>8} jpegtran {ref_sizes[f]:>8} s4 {s4[f]:>8}")


if __name__ == "__main__":
    main()
