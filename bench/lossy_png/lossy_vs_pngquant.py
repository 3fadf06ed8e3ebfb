#!/usr/bin/python3
"""Lossy PNG at equal quality: trimvex against pngquant's frontier.

For every file of ../shared/corpus/bench/png and ../shared/corpus/png/real that trimvex's default
run makes lossy, runs trimvex (default switches and the "-q" levels asked for) and pngquant at
several colour counts and qualities, each on a fresh copy, file by file. Every output is decoded
with libpng, composed on white (and on black for images with transparency) and scored with
butteraugli (lower is better; the worse of the two backgrounds counts) and a mean SSIM beside it.

A trimvex result is matched with the smallest pngquant output whose butteraugli is at least as
good; when no pngquant output reaches it, pngquant's best-scoring output is counted instead and the
row is marked "*" (pngquant's bytes are then understated, never ours). Totals are trimvex's bytes
over the matched pngquant bytes. Animated files of ../shared/corpus/bench/apng that the default run
makes lossy are scored frame by frame (frames composed by Pillow).

  bench/lossy_png/lossy_vs_pngquant.py                      # default switches, -q levels 95 80 60
  bench/lossy_png/lossy_vs_pngquant.py --only kodim --q ''  # quick look at a few files
  bench/lossy_png/lossy_vs_pngquant.py --trimvex OTHER/trimvex --label before
  bench/lossy_png/lossy_vs_pngquant.py --crop kodim23-crop.png  # side by side: original, trimvex, pngquant
  bench/lossy_png/lossy_vs_pngquant.py --crop kodim23-crop.png --before OTHER/trimvex  # and another build's panel
  bench/lossy_png/lossy_vs_pngquant.py --modes              # also posterisation against the quantiser

With --cached-peers pngquant's grid of the last run is reused (for iterating on trimvex; final
tables come from a run without it). Scores are cached by the contents of both images in
build/bench-cache/lossy_quality.json, so a second run re-scores only what changed. Needs a Release
build (build/release/trimvex)."""
import argparse
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The shared folder sits beside the main checkout; a worktree one level deeper finds it too.
SHARED = os.environ.get("TRIMVEX_SHARED") or next(
    (p for p in (os.path.join(ROOT, "..", "shared"), os.path.join(ROOT, "..", "..", "shared")) if os.path.isdir(p)),
    os.path.join(ROOT, "..", "shared"))
STILL_SETS = [os.path.join(SHARED, "corpus", "bench", "png"), os.path.join(SHARED, "corpus", "png", "real")]
ANIMATION_SET = os.path.join(SHARED, "corpus", "bench", "apng")
CACHE_DIR = os.path.join(ROOT, "build", "bench-cache")
CACHE = os.path.join(CACHE_DIR, "lossy_quality.json")
HELPER_SRC = os.path.join(ROOT, "bench", "lossy_png", "lossy_pair.cpp")
HELPER = os.path.join(CACHE_DIR, "lossy_pair")
MODES_SRC = os.path.join(ROOT, "bench", "lossy_png", "lossy_modes.cpp")
MODES_TOOL = os.path.join(CACHE_DIR, "lossy_modes")
RELEASE = os.path.join(ROOT, "build", "release")

# pngquant's grid: its default, then fewer colours, then its quality targets (the fewest colours that
# reach the quality), with and without dithering.
PNGQUANT_GRID = [
    ("default", []),
    ("nofs", ["--nofs"]),
    ("192", ["192"]),
    ("128", ["128"]),
    ("96", ["96"]),
    ("64", ["64"]),
    ("48", ["48"]),
    ("32", ["32"]),
    ("nofs-128", ["--nofs", "128"]),
    ("q0-95", ["--quality=0-95"]),
    ("q0-90", ["--quality=0-90"]),
    ("q0-80", ["--quality=0-80"]),
    ("q0-70", ["--quality=0-70"]),
    ("q0-60", ["--quality=0-60"]),
    ("speed1", ["--speed=1"]),
]


def sha(data):
    return hashlib.sha256(data).hexdigest()[:24]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def load_cache():
    try:
        with open(CACHE) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"scores": {}}


def save_cache(cache):
    os.makedirs(CACHE_DIR, exist_ok=True)
    tmp = CACHE + ".tmp"
    with open(tmp, "w") as f:
        json.dump(cache, f)
    os.replace(tmp, CACHE)


def build_helper():
    os.makedirs(CACHE_DIR, exist_ok=True)
    if os.path.exists(HELPER) and os.path.getmtime(HELPER) >= os.path.getmtime(HELPER_SRC):
        return
    subprocess.run(["g++", "-std=c++17", "-O2", HELPER_SRC, "-lpng", "-o", HELPER], check=True)


def build_modes_tool():
    """The forced-mode runner, linked against the Release build's libraries."""
    libs = [os.path.join(RELEASE, f"libtrimvex_{n}.a") for n in ("core", "encoder", "deflate", "platform")]
    newest = max(os.path.getmtime(p) for p in libs + [MODES_SRC])
    if os.path.exists(MODES_TOOL) and os.path.getmtime(MODES_TOOL) >= newest:
        return
    pkg = subprocess.run(["pkg-config", "--libs", "libdeflate", "lcms2", "libpng"], capture_output=True, text=True,
                         check=True).stdout.split()
    subprocess.run(["g++", "-std=c++17", "-O2", "-I", ROOT, MODES_SRC] + libs +
                   ["-llodepng", "-lzopfli"] + pkg + ["-lz", "-ljpeg", "-lturbojpeg", "-fopenmp", "-lpthread",
                                                      "-o", MODES_TOOL], check=True)


def run_timed(cmd):
    """Runs cmd; returns (exit status, stdout, CPU seconds of the child and its threads)."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return proc.returncode, out, usage.ru_utime + usage.ru_stime


def butteraugli(a, b):
    out = subprocess.run(["butteraugli", a, b], capture_output=True, text=True, check=True).stdout
    return float(out.split()[0])


def score(cache, ref_path, cand_path, work):
    """(valid, butteraugli, ssim) of a copy against its original, cached by both contents."""
    key = sha(read(ref_path)) + ":" + sha(read(cand_path))
    if key in cache["scores"]:
        return tuple(cache["scores"][key])
    d = tempfile.mkdtemp(dir=work)
    out = subprocess.run([HELPER, ref_path, cand_path, d], capture_output=True, text=True, check=True).stdout
    valid, alpha, ssim = out.split()
    result = (0, 99.0, 0.0)
    if valid == "1":
        ba = butteraugli(os.path.join(d, "ref_white.png"), os.path.join(d, "cand_white.png"))
        if alpha == "1":
            ba = max(ba, butteraugli(os.path.join(d, "ref_black.png"), os.path.join(d, "cand_black.png")))
        result = (1, ba, float(ssim))
    shutil.rmtree(d)
    cache["scores"][key] = list(result)
    return result


def run_trimvex(trimvex, switches, src, work):
    """(bytes, mode, CPU seconds, output path) of trimvex on a fresh copy of src."""
    d = tempfile.mkdtemp(dir=work)
    dst = os.path.join(d, os.path.basename(src))
    shutil.copyfile(src, dst)
    _, out, cpu = run_timed([trimvex, "-json"] + switches + [dst])
    mode = "?"
    for line in out.decode("utf-8", "replace").splitlines():
        try:
            mode = json.loads(line).get("mode") or "-"
        except ValueError:
            pass
    return os.path.getsize(dst), mode, cpu, dst


def run_pngquant(src, name, args, work):
    """(bytes, output path, CPU seconds) of one pngquant setting, None when it wrote nothing."""
    dst = os.path.join(work, "pq-" + name + "-" + os.path.basename(src))
    status, _, cpu = run_timed(["pngquant", "--force", "--output", dst] + args + ["--", src])
    if status != 0 or not os.path.exists(dst):
        return None
    return os.path.getsize(dst), dst, cpu


def is_lossy(mode):
    return "palette" in mode or "posterize" in mode


def is_photo(path):
    return os.path.basename(path).startswith("kodim")  # the corpus's two photographs


def still_files(only):
    files = []
    for folder in STILL_SETS:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if only and not any(o in name for o in only):
                continue
            if read(path)[:8] == b"\x89PNG\r\n\x1a\n":
                files.append(path)
    return files


def match(ours_ba, peers):
    """The smallest peer at least as good as ours, or the best-scoring peer marked unmatched."""
    good = [p for p in peers if p["valid"] and p["ba"] <= ours_ba]
    if good:
        return min(good, key=lambda p: (p["bytes"], p["ba"])), True
    return min(peers, key=lambda p: (p["ba"], p["bytes"])), False


def fmt_ratio(a, b):
    return f"{a / b:.3f}" if b else "-"


def run_peers(cache, src, work):
    peers = []
    for name, pq_args in PNGQUANT_GRID:
        got = run_pngquant(src, name, pq_args, work)
        if got is None:
            continue
        valid, ba, ssim = score(cache, src, got[1], work)
        peers.append({"name": name, "bytes": got[0], "valid": valid, "ba": ba, "ssim": ssim, "cpu": got[2]})
        os.remove(got[1])
    cache.setdefault("peers", {})[sha(read(src))] = peers
    return peers


def bench_stills(args, cache, work):
    rows = {}
    switch_sets = [("default", [])] + [(f"-q={q}", [f"-q={q}"]) for q in args.q]
    for src in still_files(args.only):
        size, mode, cpu, out = run_trimvex(args.trimvex, [], src, work)
        if not is_lossy(mode):
            continue
        peers = cache.setdefault("peers", {}).get(sha(read(src))) if args.cached_peers else None
        if peers is None:
            peers = run_peers(cache, src, work)
        entries = {}
        for label, switches in switch_sets:
            if label != "default":
                size, mode, cpu, out = run_trimvex(args.trimvex, switches, src, work)
            valid, ba, ssim = score(cache, src, out, work)
            entries[label] = {"bytes": size, "mode": mode, "cpu": cpu, "valid": valid, "ba": ba, "ssim": ssim}
            shutil.rmtree(os.path.dirname(out))
        rows[src] = {"peers": peers, "ours": entries, "in": os.path.getsize(src)}
        save_cache(cache)
        print(f"  scored {os.path.basename(src)}", file=sys.stderr)
    return rows, [label for label, _ in switch_sets]


def print_stills(rows, labels, tag):
    print(f"\n### {tag}: default switches, file by file\n")
    print("| file | mode | bytes in | trimvex | butteraugli | SSIM | CPU s | pngquant default | butteraugli | SSIM "
          "| CPU s | matched pngquant | bytes | butteraugli | trimvex / matched |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|")
    for src, r in rows.items():
        o = r["ours"]["default"]
        d = next((p for p in r["peers"] if p["name"] == "default"), None)
        m, ok = match(o["ba"], r["peers"])
        name = os.path.basename(src) + (" (photo)" if is_photo(src) else "")
        valid = "" if o["valid"] else " INVALID"
        print(f"| {name} | {o['mode']}{valid} | {r['in']} | {o['bytes']} | {o['ba']:.2f} | {o['ssim']:.4f} "
              f"| {o['cpu']:.2f} | {d['bytes']} | {d['ba']:.2f} | {d['ssim']:.4f} | {d['cpu']:.2f} "
              f"| {m['name']}{'' if ok else ' *'} | {m['bytes']} | {m['ba']:.2f} | {fmt_ratio(o['bytes'], m['bytes'])} |")

    print(f"\n### {tag}: totals against pngquant's smallest output at equal or better butteraugli\n")
    print("| trimvex switches | files | invalid | trimvex bytes | matched pngquant bytes | ratio | unmatched "
          "| median butteraugli trimvex / matched | photos worse than pngquant default | trimvex CPU s "
          "| pngquant default CPU s |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|")
    for label in labels:
        ours_total = peer_total = unmatched = invalid = worse = 0
        ours_ba, peer_ba = [], []
        cpu_ours = cpu_peer = 0.0
        for src, r in rows.items():
            o = r["ours"][label]
            m, ok = match(o["ba"], r["peers"])
            d = next(p for p in r["peers"] if p["name"] == "default")
            ours_total += o["bytes"]
            peer_total += m["bytes"]
            unmatched += 0 if ok else 1
            invalid += 0 if o["valid"] else 1
            worse += 1 if is_photo(src) and o["ba"] > d["ba"] else 0
            ours_ba.append(o["ba"])
            peer_ba.append(m["ba"])
            cpu_ours += o["cpu"]
            cpu_peer += d["cpu"]
        if not rows:
            continue
        print(f"| {label} | {len(rows)} | {invalid} | {ours_total} | {peer_total} | {fmt_ratio(ours_total, peer_total)} "
              f"| {unmatched} | {statistics.median(ours_ba):.2f} / {statistics.median(peer_ba):.2f} | {worse} "
              f"| {cpu_ours:.1f} | {cpu_peer:.1f} |")


def kind_of(path):
    name = os.path.basename(path)
    for prefix, kind in (("kodim", "photo"), ("screenshot", "screenshot"), ("lorem", "screenshot"),
                         ("adwaita", "icon"), ("tango", "icon"), ("wallpaper", "wallpaper")):
        if name.startswith(prefix):
            return kind
    return "game art"


def bench_modes(args, cache, rows, work):
    """Posterisation against the palette quantiser on every lossy file, each forced, at equal quality."""
    build_modes_tool()
    settings = [("2", None), ("2", 95), ("3", None), ("3", 70)]
    print("\n### modes: each lossy mode forced, bytes over the smallest pngquant output at least as good\n")
    print("| file | kind | decided | " + " | ".join(f"mode {m} {'q' + str(q) if q else 'default'}" for m, q in settings)
          + " |")
    print("|---|---|---|" + "---|" * len(settings))
    totals = {}
    for src, r in rows.items():
        cells = []
        decided = "?"
        for mode, q in settings:
            dst = os.path.join(work, f"mode{mode}-{os.path.basename(src)}")
            cmd = [MODES_TOOL, src, dst, mode] + ([str(q)] if q else [])
            done = subprocess.run(cmd, capture_output=True, text=True)
            decided = done.stdout.strip() or decided
            if done.returncode != 0 or not os.path.exists(dst):
                cells.append("none")
                continue
            size = os.path.getsize(dst)
            valid, ba, _ = score(cache, src, dst, work)
            os.remove(dst)
            m, ok = match(ba, r["peers"])
            cells.append(f"{size} / {ba:.2f} / {size / m['bytes']:.2f}{'' if ok else '*'}")
            t = totals.setdefault((kind_of(src), mode, q), [0, 0])
            t[0] += size
            t[1] += m["bytes"]
        print(f"| {os.path.basename(src)} | {kind_of(src)} | {decided} | " + " | ".join(cells) + " |")
        save_cache(cache)
    print("\nCells: bytes / butteraugli / ratio to the matched pngquant output (* unmatched).\n")
    print("| kind | " + " | ".join(f"mode {m} {'q' + str(q) if q else 'default'}" for m, q in settings) + " |")
    print("|---|" + "---:|" * len(settings))
    for kind in sorted({k for k, _, _ in totals}):
        cells = []
        for mode, q in settings:
            t = totals.get((kind, mode, q))
            cells.append(fmt_ratio(t[0], t[1]) if t else "-")
        print(f"| {kind} | " + " | ".join(cells) + " |")


def bench_reencode(rows, work):
    """The same quantised pixels compressed two ways: pngquant's own file against our encoder."""
    build_modes_tool()
    print("\n### compression alone: pngquant's default output, and its very pixels written by our palette-image "
          "encoder\n")
    print("| file | pngquant | our encoder | ratio |")
    print("|---|---:|---:|---:|")
    total_peer = total_ours = 0
    for src in rows:
        got = run_pngquant(src, "default", [], work)
        if got is None:
            continue
        dst = os.path.join(work, "ours-" + os.path.basename(src))
        if subprocess.run([MODES_TOOL, got[1], dst, "encode"], capture_output=True).returncode != 0:
            print(f"| {os.path.basename(src)} | {got[0]} | failed | - |")
            continue
        ours = os.path.getsize(dst)
        total_peer += got[0]
        total_ours += ours
        print(f"| {os.path.basename(src)} | {got[0]} | {ours} | {ours / got[0]:.3f} |")
        os.remove(dst)
        os.remove(got[1])
    print(f"| total | {total_peer} | {total_ours} | {fmt_ratio(total_ours, total_peer)} |")


def animation_frames(path, outdir):
    from PIL import Image, ImageSequence  # Pillow composes the frames (dispose and blend ops)
    names = []
    with Image.open(path) as im:
        for i, frame in enumerate(ImageSequence.Iterator(im)):
            name = os.path.join(outdir, f"f{i:04d}.png")
            frame.convert("RGBA").save(name)
            names.append(name)
    return names


def bench_animations(args, cache, work):
    print("\n### animations: default switches, frame by frame (frames composed by Pillow)\n")
    print("| file | mode | bytes in | trimvex | ratio | frames | butteraugli max | median | SSIM min | CPU s |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in sorted(os.listdir(ANIMATION_SET)):
        if args.only and not any(o in name for o in args.only):
            continue
        src = os.path.join(ANIMATION_SET, name)
        size, mode, cpu, out = run_trimvex(args.trimvex, [], src, work)
        if not is_lossy(mode):
            shutil.rmtree(os.path.dirname(out))
            continue
        a = tempfile.mkdtemp(dir=work)
        b = tempfile.mkdtemp(dir=work)
        ref, got = animation_frames(src, a), animation_frames(out, b)
        scores = [score(cache, r, g, work) for r, g in zip(ref, got)]
        valid = len(ref) == len(got) and all(s[0] for s in scores)
        bas = [s[1] for s in scores]
        print(f"| {name} | {mode}{'' if valid else ' INVALID'} | {os.path.getsize(src)} | {size} "
              f"| {size / os.path.getsize(src):.3f} | {len(got)} | {max(bas):.2f} | {statistics.median(bas):.2f} "
              f"| {min(s[2] for s in scores):.4f} | {cpu:.2f} |")
        for d in (a, b, os.path.dirname(out)):
            shutil.rmtree(d)
        save_cache(cache)


def make_crop(args, work, dest):
    from PIL import Image, ImageDraw
    src = os.path.join(SHARED, "corpus", "png", "real", "kodim23.png")
    _, _, _, ours = run_trimvex(args.trimvex, [], src, work)
    peer = os.path.join(work, "crop-pngquant.png")
    subprocess.run(["pngquant", "--force", "--output", peer, "--", src], check=True)
    box = (170, 10, 370, 160)  # blurred leaves and light patches above the left parrot
    scale = 3
    panels = []
    sources = [("original", src), ("trimvex", ours)]
    if args.before:
        sources.append(("trimvex before", run_trimvex(args.before, [], src, work)[3]))
    sources.append(("pngquant", peer))
    for label, path in sources:
        with Image.open(path) as im:
            crop = im.convert("RGB").crop(box)
        crop = crop.resize((crop.width * scale, crop.height * scale), Image.NEAREST)
        ImageDraw.Draw(crop).text((6, 6), label, fill=(255, 255, 255))
        panels.append(crop)
    sheet = Image.new("RGB", (sum(p.width for p in panels) + 8 * (len(panels) - 1), panels[0].height), (0, 0, 0))
    x = 0
    for p in panels:
        sheet.paste(p, (x, 0))
        x += p.width + 8
    sheet.save(dest)
    print(f"crop written to {dest}", file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--trimvex", default=os.path.join(ROOT, "build", "release", "trimvex"))
    ap.add_argument("--label", default="trimvex")
    ap.add_argument("--only", nargs="*", default=[], help="substrings of the file names to run")
    ap.add_argument("--q", default="95,80,60", help="comma-separated -q levels besides the default ('' for none)")
    ap.add_argument("--no-animations", action="store_true")
    ap.add_argument("--modes", action="store_true",
                    help="also force each lossy mode on every lossy file, and compress pngquant's own pixels with "
                         "our encoder (needs the Release build's libraries)")
    ap.add_argument("--cached-peers", action="store_true",
                    help="reuse pngquant's grid from the last run instead of running it again (while iterating)")
    ap.add_argument("--crop", metavar="PNG", help="write the kodim23 background side by side and stop")
    ap.add_argument("--before", metavar="TRIMVEX", help="with --crop: another trimvex binary for a panel of its own")
    args = ap.parse_args()
    args.q = [int(q) for q in args.q.split(",") if q]
    build_helper()
    cache = load_cache()
    work = tempfile.mkdtemp(prefix="lossy-bench-")
    try:
        if args.crop:
            make_crop(args, work, os.path.abspath(args.crop))
            return
        rows, labels = bench_stills(args, cache, work)
        print_stills(rows, labels, args.label)
        if args.modes:
            bench_modes(args, cache, rows, work)
            bench_reencode(rows, work)
        if not args.no_animations:
            bench_animations(args, cache, work)
    finally:
        save_cache(cache)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
