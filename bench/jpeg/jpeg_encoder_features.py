#!/usr/bin/env python3
"""Does each quantisation feature of the lossy encoder lower bytes at equal perceived quality?

Every configuration encodes every source over a grid of qualities. For target distances (those of
the plain configuration at qualities 80, 85, 90, 95) each configuration is charged, per image, the
bytes of its smallest encoding whose butteraugli distance is no worse than the target; the table
sums them over the images and gives the ratio to the plain configuration. SSIM is shown beside
each configuration at quality 90, and the same comparison at equal SSIM (that of the plain
configuration at quality 90).

usage: bench/jpeg/jpeg_encoder_features.py [--images N] [--extra "name:args" ...]"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jpeg_lossy_common as common  # noqa: E402

CONFIGS = [
    ("plain", "trellis=0 aq=0 bias=0 huff=1"),
    ("no chroma fit", "trellis=0 aq=0 bias=0 huff=1 refine=0"),
    ("standard luma table", "trellis=0 aq=0 bias=0 huff=1 flat=0"),
    ("dead zone (engine default)", "trellis=0 aq=0 bias=1 huff=1"),
    ("trellis", "trellis=1 aq=0 bias=0 huff=1"),
    ("trellis+aq", "trellis=1 aq=1 bias=0 huff=1"),
]
QUALITIES = list(range(66, 99, 2))
TARGET_QUALITIES = [80, 86, 90, 94]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--images", type=int, default=0)
    ap.add_argument("--extra", action="append", default=[])
    ap.add_argument("--only", action="append", default=[])
    args = ap.parse_args()
    configs = [c for c in CONFIGS if not args.only or c[0] in args.only or c[0] == "plain"]
    configs += [tuple(e.split(":", 1)) for e in args.extra]

    common.build_release()
    work = common.workdir()
    try:
        tool = common.build_tool(work)
        sources = common.prepare_sources(work, tool)
        if args.images:
            sources = sources[: args.images]
        # results[config][image] = list of (quality, bytes, distance, ssim)
        results = {}
        for name, cfg in configs:
            results[name] = {}
            for src in sources:
                points = []
                for q in QUALITIES:
                    out = os.path.join(work, "out.jpg")
                    size = int(subprocess.run([tool, "encode", src, out, "q=%d" % q] + cfg.split(),
                                              check=True, capture_output=True, text=True).stdout)
                    dist = common.butteraugli(src, out)
                    s = common.ssim(tool, src, out)
                    points.append((q, size, dist, s))
                results[name][src] = points

        def bytes_at(points, target):
            ok = [p[1] for p in points if p[2] <= target]
            return min(ok) if ok else None

        def bytes_at_ssim(points, target):
            ok = [p[1] for p in points if p[3] >= target]
            return min(ok) if ok else None

        print("| configuration | " + " | ".join("bytes at plain q%d distance" % q for q in TARGET_QUALITIES)
              + " | bytes at plain q90 SSIM | bytes q90 | SSIM q90 | distance q90 |")
        print("|---|" + "---|" * (len(TARGET_QUALITIES) + 4))
        base = results["plain"]
        for name, _ in configs:
            cells = []
            for tq in TARGET_QUALITIES:
                total = 0
                base_total = 0
                missing = False
                for src in sources:
                    target = next(p[2] for p in base[src] if p[0] == tq)
                    b = bytes_at(results[name][src], target)
                    if b is None:
                        missing = True
                        break
                    total += b
                    base_total += bytes_at(base[src], target)
                cells.append("n/a" if missing else "%d (%.1f%%)" % (total, 100.0 * (total / base_total - 1)))
            total = base_total = 0
            for src in sources:
                target = next(p[3] for p in base[src] if p[0] == 90)
                b = bytes_at_ssim(results[name][src], target)
                total += b if b is not None else float("nan")
                base_total += bytes_at_ssim(base[src], target)
            cells.append("%d (%.1f%%)" % (total, 100.0 * (total / base_total - 1)) if total == total else "n/a")
            q90 = [next(p for p in results[name][src] if p[0] == 90) for src in sources]
            print("| %s | %s | %d | %.4f | %.3f |" % (
                name, " | ".join(cells), sum(p[1] for p in q90), sum(p[3] for p in q90) / len(q90),
                sum(p[2] for p in q90) / len(q90)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
