#!/usr/bin/env python3
"""The lossless frontier: trimvex at every effort level against ECT, zopflipng and optipng.

Runs on fresh copies of ../shared/corpus/bench/png plus ../shared/corpus/png/real, file by file,
every selected tool on its own copy of the file before the next file starts (so machine load
drifts alike for all). Prints total bytes and CPU (user + system of the child, all its threads)
as ratios to ECT -9, per-file worst ratios for each trimvex level, and checks with libpng that
every output shows the same visible pixels as its input.

  bench/png/png_frontier.py                  # every tool, every file
  bench/png/png_frontier.py --tools tv-      # only trimvex levels; peers from the cache
  bench/png/png_frontier.py --tools tv-default,ect-9 --only kodim
  bench/png/png_frontier.py --fresh          # run peers again instead of using the cache
  bench/png/png_frontier.py --stages         # also a stage-time build of trimvex (see below)
  bench/png/png_frontier.py --table          # also the per-file table of the default and -png-s0

Peers' results are cached per tool and input content in build/bench-cache/frontier.json, so
iterating on trimvex re-runs only trimvex; the final tables should come from one --fresh run.
With --stages the script builds build/stages (configured with -DTRIMVEX_STAGE_TIMES=ON, which
makes the binary print its search stages' CPU seconds to stderr) and runs it once more per file
at the default level to show where trimvex's time goes."""
import argparse
import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The shared folder beside the clone (or beside the folder of worktrees), or TRIMVEX_SHARED.
SHARED = os.environ.get("TRIMVEX_SHARED") or next(
    (p for p in (os.path.join(ROOT, "..", "shared"), os.path.join(ROOT, "..", "..", "shared")) if os.path.isdir(p)),
    os.path.join(ROOT, "..", "shared"))
SETS = [os.path.join(SHARED, "corpus", "bench", "png"), os.path.join(SHARED, "corpus", "png", "real")]
ECT = os.path.join(SHARED, "tools", "ect")
CACHE = os.path.join(ROOT, "build", "bench-cache", "frontier.json")


def tools(trimvex):
    out = []
    for level in range(5):
        out.append((f"tv-s{level}", lambda f, l=level: [trimvex, "-lossless", "-strip", f"-png-s{l}", f]))
    out.append(("tv-default", lambda f: [trimvex, "-lossless", "-strip", f]))
    out.append(("tv-keep", lambda f: [trimvex, "-lossless", f]))
    for level in (1, 3, 5, 9):
        out.append((f"ect-{level}", lambda f, l=level: [ECT, f"-{l}", "-strip", "-quiet", f]))
    # "-q" would be zopflipng's quick mode, not a quiet switch.
    out.append(("zopflipng", lambda f: ["zopflipng", "-y", f, f]))
    out.append(("optipng-o2", lambda f: ["optipng", "-quiet", "-o2", "-strip", "all", f]))
    return out


def corpus_files():
    files = []
    for folder in SETS:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(8) == b"\x89PNG\r\n\x1a\n":
                    files.append(path)
    return files


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()[:16]


def run(command):
    """CPU seconds (user + system) of this child alone, and its exit status."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    return usage.ru_utime + usage.ru_stime, status


def read_cache():
    if not os.path.exists(CACHE):
        return {}
    with open(CACHE) as f:
        try:
            return json.load(f)
        except ValueError:  # a file cut short by a run killed mid-write before writes were atomic
            return {}


def merge_cache(new_entries):
    """Adds this run's peer figures to the cache. Several runs may share the file: under a lock,
    re-read what the others wrote, merge, and replace the file in one rename, so no run's
    entries are lost and no reader sees half a file. Returns the merged cache."""
    os.makedirs(os.path.dirname(CACHE), exist_ok=True)
    with open(CACHE + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        cache = read_cache()
        cache.update(new_entries)
        tmp = f"{CACHE}.{os.getpid()}.tmp"
        with open(tmp, "w") as f:
            json.dump(cache, f)
        os.replace(tmp, CACHE)
    return cache


def build_helper(name, libs="", deps=()):
    exe = os.path.join(ROOT, "build", "bench-tools", name)
    src = os.path.join(ROOT, "bench", "png", name + ".cpp")
    newest = max(os.path.getmtime(p) for p in [src] + [os.path.join(ROOT, d) for d in deps])
    if not os.path.exists(exe) or os.path.getmtime(exe) < newest:
        os.makedirs(os.path.dirname(exe), exist_ok=True)
        flags = subprocess.run(["pkg-config", "--libs", "--cflags", libs], capture_output=True, text=True).stdout \
            if libs else ""
        subprocess.run(["g++", "-O2", "-std=c++17", "-I", ROOT, src, "-o", exe] + flags.split(), check=True)
    return exe


# Tools whose outputs are taken apart (header, literals, matches) for the files furthest apart.
ANATOMY = ("tv-default", "ect-9")


def anatomy(helper, path):
    """{"header": bytes, "literals": bytes, "matches": bytes, "blocks": n, ...} of a PNG's IDAT."""
    out = subprocess.run([helper, path], capture_output=True, text=True).stdout.split()
    result = {}
    for item in out:
        key, value = item.split("=")
        if "/" in value:
            value, count = value.split("/")
            result[key + "_count"] = int(count)
        result[key] = int(value)
    return result


def stage_times(trimvex_stages, path, work):
    """Runs the stage-time build at the default level on a copy; returns {stage: cpu seconds}."""
    copy = os.path.join(work, "stages-" + os.path.basename(path))
    shutil.copyfile(path, copy)
    os.chmod(copy, 0o644)
    with tempfile.TemporaryFile(mode="w+") as err:
        child = subprocess.Popen([trimvex_stages, "-lossless", "-strip", copy], stdout=subprocess.DEVNULL, stderr=err)
        _, _, usage = os.wait4(child.pid, 0)
        err.seek(0)
        lines = err.read().splitlines()
    times = {"decode+analyses": 0.0, "trials": 0.0, "final-encode": 0.0}
    for line in lines:
        if line.startswith("stage-cpu "):
            name, seconds = line.split()[1:3]
            name = "decode+analyses" if name == "before-search" else name
            times[name] = times.get(name, 0.0) + float(seconds)
    times["after-search"] = max(0.0, usage.ru_utime + usage.ru_stime - sum(times.values()))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--trimvex", default=os.path.join(ROOT, "build", "release", "trimvex"))
    parser.add_argument("--tools", default="", help="comma-separated name prefixes, e.g. tv-,ect-9")
    parser.add_argument("--only", default="", help="only files whose name contains this")
    parser.add_argument("--fresh", action="store_true", help="run peers even when cached")
    parser.add_argument("--stages", action="store_true", help="show trimvex's CPU per search stage")
    parser.add_argument("--worst", type=int, default=6)
    parser.add_argument("--table", action="store_true",
                        help="per-file table: the default against ECT -9, -png-s0 against ECT -3")
    args = parser.parse_args()
    if not os.path.exists(args.trimvex):
        sys.exit("build first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF && "
                 "cmake --build build/release -j2 --target trimvex")
    all_tools = tools(args.trimvex)
    wanted = [p for p in args.tools.split(",") if p]
    selected = [t for t in all_tools if not wanted or any(t[0].startswith(p) for p in wanted)]
    files = [f for f in corpus_files() if args.only in os.path.basename(f)]
    cache = read_cache()
    fresh_entries = {}
    names = [t[0] for t in all_tools]
    size = {n: {} for n in names}
    cpu = {n: {} for n in names}
    bad = []
    anat = {n: {} for n in ANATOMY}
    original = {}
    stages = {}
    trimvex_stages = None
    if args.stages:
        stage_dir = os.path.join(ROOT, "build", "stages")
        subprocess.run(["cmake", "-S", ROOT, "-B", stage_dir, "-DCMAKE_BUILD_TYPE=Release", "-DTRIMVEX_TESTS=OFF",
                        "-DTRIMVEX_STAGE_TIMES=ON"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", stage_dir, "-j2", "--target", "trimvex"], check=True,
                       stdout=subprocess.DEVNULL)
        trimvex_stages = os.path.join(stage_dir, "trimvex")
    with tempfile.TemporaryDirectory(prefix="trimvex-frontier-") as work:
        same = build_helper("png_pixels_same", "libpng")
        anatomist = build_helper("png_anatomy", deps=["tests/encoder/deflate_walker.h"])
        for path in files:
            base = os.path.basename(path)
            original[base] = os.path.getsize(path)
            key_base = base + "|" + digest(path)
            for name, command in all_tools:
                chosen = any(name == t[0] for t in selected)
                key = name + "|" + key_base
                is_peer = not name.startswith("tv-")
                # Peers come from the cache unless asked to run afresh; trimvex always runs.
                if is_peer and key in cache and (not chosen or not args.fresh):
                    size[name][base], cpu[name][base] = cache[key][:2]
                    if name in anat and len(cache[key]) > 2:
                        anat[name][base] = cache[key][2]
                    continue
                if not chosen:
                    continue
                copy = os.path.join(work, name + "-" + base)
                shutil.copyfile(path, copy)
                os.chmod(copy, 0o644)
                seconds, _ = run(command(copy))
                size[name][base] = os.path.getsize(copy)
                cpu[name][base] = seconds
                if subprocess.run([same, path, copy]).returncode != 0:
                    bad.append((name, base))
                if name in anat:
                    anat[name][base] = anatomy(anatomist, copy)
                if is_peer:
                    fresh_entries[key] = [size[name][base], seconds] + ([anat[name][base]] if name in anat else [])
                os.remove(copy)
            if trimvex_stages:
                stages[base] = stage_times(trimvex_stages, path, work)
            # Per-file figures as they come, so that a run cut short still tells what it measured.
            print(f"  {base} " + " ".join(f"{n}={size[n][base]}/{cpu[n][base]:.2f}" for n in names if base in size[n]),
                  file=sys.stderr, flush=True)
            if fresh_entries:
                merge_cache(fresh_entries)

    # Peers another run cached meanwhile fill what this run left out.
    cache = merge_cache(fresh_entries)
    for path in files:
        base = os.path.basename(path)
        for name in names:
            key = name + "|" + base + "|" + digest(path)
            if base not in size[name] and key in cache:
                size[name][base], cpu[name][base] = cache[key][:2]
                if name in anat and len(cache[key]) > 2:
                    anat[name][base] = cache[key][2]
    shown = [n for n in names if len(size[n]) == len(original)]
    ref = "ect-9"
    if ref not in shown:
        sys.exit("no ECT -9 figures for every file: run once with ect-9 selected")
    print(f"{len(original)} files, {sum(original.values()):,} input bytes; ratios to ECT -9 "
          f"({sum(size[ref].values()):,} bytes, {sum(cpu[ref].values()):.2f} CPU s)")
    print()
    print(f"| tool | bytes | bytes / ECT -9 | CPU s | CPU / ECT -9 |")
    print("|---|---:|---:|---:|---:|")
    ref_bytes, ref_cpu = sum(size[ref].values()), sum(cpu[ref].values())
    for n in shown:
        b, c = sum(size[n].values()), sum(cpu[n].values())
        print(f"| {n} | {b:,} | {b / ref_bytes:.4f} | {c:.2f} | {c / ref_cpu:.2f} |")
    print()
    for n in [n for n in shown if n.startswith("tv-")]:
        worst = sorted(original, key=lambda b: size[n][b] / size[ref][b], reverse=True)[: args.worst]
        print(f"worst files for {n} (bytes vs ECT -9):", ", ".join(
            f"{b} {size[n][b]:,}/{size[ref][b]:,} ({size[n][b] / size[ref][b]:.3f})" for b in worst))
    print()
    a, b = ANATOMY
    if a in shown and b in shown:
        # The files furthest from the reference, by bytes and by ratio, taken apart.
        by_bytes = sorted(original, key=lambda f: size[a][f] - size[b][f], reverse=True)[: args.worst]
        by_ratio = sorted(original, key=lambda f: size[a][f] / size[b][f], reverse=True)[: args.worst]
        far = by_bytes + [f for f in by_ratio if f not in by_bytes]
        print(f"where the bytes are: {a} against {b} (IDAT header / literals / matches, bytes; "
              f"literal and match counts in brackets)")
        print(f"| file | {a} | {b} | diff | ratio | {a} header | {b} header | {a} literals | {b} literals "
              f"| {a} matches | {b} matches | {a} blocks | {b} blocks |")
        print("|---|" + "---:|" * 12)

        def part(n, f, k):
            x = anat[n].get(f)
            return "-" if x is None else f"{x[k]:,}" + (f" ({x[k + '_count']:,})" if k + "_count" in x else "")

        for f in far:
            print(f"| {f} | {size[a][f]:,} | {size[b][f]:,} | {size[a][f] - size[b][f]:+,} | "
                  f"{size[a][f] / size[b][f]:.3f} | " + " | ".join(
                      part(n, f, k) for k in ("header", "literals", "matches", "blocks") for n in (a, b)) + " |")
        print()

    if args.table and all(n in shown for n in ("tv-default", "ect-9")):
        quick = all(n in shown for n in ("tv-s0", "ect-3"))
        print("per file, sorted by bytes above ECT -9 (CPU s = user + system of the child)")
        head = "| file | default | ECT -9 | default - ECT -9 | ratio | default CPU s | ECT -9 CPU s |"
        if quick:
            head += " -png-s0 | ECT -3 | s0 / ECT -3 | s0 CPU s | ECT -3 CPU s |"
        print(head)
        print("|---|" + "---:|" * (head.count("|") - 2))
        d, e = size["tv-default"], size[ref]
        for f in sorted(original, key=lambda f: d[f] - e[f], reverse=True):
            line = (f"| {f} | {d[f]:,} | {e[f]:,} | {d[f] - e[f]:+,} | {d[f] / e[f]:.3f} | "
                    f"{cpu['tv-default'][f]:.2f} | {cpu[ref][f]:.2f} |")
            if quick:
                q, t = size["tv-s0"], size["ect-3"]
                line += (f" {q[f]:,} | {t[f]:,} | {q[f] / t[f]:.3f} | {cpu['tv-s0'][f]:.2f} | "
                         f"{cpu['ect-3'][f]:.2f} |")
            print(line)
        print()

    def bar(text, ok):
        print(f"[{'met' if ok else 'NOT met'}] {text}")

    def total(n):
        return sum(size[n].values()), sum(cpu[n].values())

    if "tv-default" in shown:
        b, c = total("tv-default")
        bar(f"default: bytes {b / ref_bytes:.4f} <= 0.99 x ECT -9", b <= 0.99 * ref_bytes)
        bar(f"default: CPU {c / ref_cpu:.2f} <= 0.5 x ECT -9", c <= 0.5 * ref_cpu)
        # A file counts as above only when it is both more than 2 % and more than 16 bytes larger.
        above = [f for f in original
                 if size["tv-default"][f] > 1.02 * size[ref][f] and size["tv-default"][f] - size[ref][f] > 16]
        bar("default: no file more than 2 % (or 16 bytes) above ECT -9" +
            (": " + ", ".join(f"{f} {size['tv-default'][f]:,}/{size[ref][f]:,}" for f in above) if above else ""),
            not above)
    if "tv-s0" in shown and "ect-3" in shown:
        b, c = total("tv-s0")
        e_b, e_c = total("ect-3")
        bar(f"-png-s0: bytes {b / e_b:.4f} <= ECT -3", b <= e_b)
        bar(f"-png-s0: CPU {c / e_c:.2f} <= 0.5 x ECT -3", c <= 0.5 * e_c)
    levels = [n for n in ["tv-s0", "tv-s1", "tv-s2", "tv-s3", "tv-s4", "tv-default"] if n in shown]
    if len(levels) > 1:
        in_order = all(total(levels[i + 1])[0] <= total(levels[i])[0] for i in range(len(levels) - 1))
        bar("levels in order of bytes (" + " >= ".join(f"{total(n)[0]:,}" for n in levels) + ")", in_order)
    bar("every output shows its input's pixels" + (": " + ", ".join(f"{t} {f}" for t, f in bad) if bad else ""),
        not bad)
    if stages:
        print()
        names_ = ["decode+analyses", "trials", "final-encode", "after-search"]
        print("trimvex default level, CPU seconds per stage (stage-time build)")
        print("| file | " + " | ".join(names_) + " |")
        print("|---|" + "---:|" * len(names_))
        for base, t in stages.items():
            print(f"| {base} | " + " | ".join(f"{t.get(s, 0.0):.2f}" for s in names_) + " |")
        print("| TOTAL | " + " | ".join(f"{sum(t.get(s, 0.0) for t in stages.values()):.2f}" for s in names_) + " |")


if __name__ == "__main__":
    main()
