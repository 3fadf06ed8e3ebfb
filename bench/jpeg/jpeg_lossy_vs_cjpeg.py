#!/usr/bin/env python3
"""trimvex's lossy JPEG path against Debian's cjpeg at equal butteraugli distance.

Sources: the photos of corpus/jpeg/photo and the Kodak PNGs of corpus/png/real as cjpeg -quality 95
makes them. For each source: trimvex's run with the given switches (default: none) on a copy; then
cjpeg -optimize at the lowest quality (50..100) whose butteraugli distance against the decoded
source is no worse than trimvex's. Distances and SSIM are measured against the source as decoded.
A file that takes trimvex's lossless path (distance 0: its own quality is below the target) is listed
but left out of the totals, since no lossy encoder can match distance 0.

usage: bench/jpeg/jpeg_lossy_vs_cjpeg.py [trimvex switches...]"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jpeg_lossy_common as common  # noqa: E402


def app_bytes(path):
    """Bytes of the APP segments (the carried metadata), which cjpeg's files do not have."""
    d = open(path, "rb").read()
    i, total = 2, 0
    while i + 4 <= len(d) and d[i] == 0xFF and d[i + 1] != 0xDA:
        length = d[i + 2] * 256 + d[i + 3]
        if 0xE0 <= d[i + 1] <= 0xEF:
            total += 2 + length
        i += 2 + length
    return total


def main():
    switches = sys.argv[1:]
    common.build_release()
    binary = os.path.join(common.RELEASE, "trimvex")
    work = common.workdir()
    try:
        tool = common.build_tool(work)
        sources = common.prepare_sources(work, tool)
        print("switches: %s" % (" ".join(switches) or "(default)"))
        print("| source | source bytes | trimvex bytes | of which metadata | distance | SSIM | cjpeg q | cjpeg bytes |"
              " cjpeg distance | cjpeg SSIM |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        tot_t = tot_c = tot_meta = 0
        for src in sources:
            out = os.path.join(work, "t_" + os.path.basename(src))
            shutil.copyfile(src, out)
            subprocess.run([binary] + switches + [out], check=False)
            t_bytes = os.path.getsize(out)
            t_dist = common.butteraugli(src, out)
            t_ssim = common.ssim(tool, src, out)
            if t_dist == 0.0:
                print("| %s | %d | %d | %d | 0 (lossless path) | %.4f | | | | |" % (
                    os.path.basename(src), os.path.getsize(src), t_bytes, app_bytes(out), t_ssim))
                continue
            ppm = src + ".ppm"
            subprocess.run([tool, "ppm", src, ppm], check=True)
            chosen = None
            for q in range(50, 101):
                c_out = os.path.join(work, "c.jpg")
                c_bytes = common.cjpeg(ppm, q, c_out)
                c_dist = common.butteraugli(src, c_out)
                if c_dist <= t_dist:
                    chosen = (q, c_bytes, c_dist, common.ssim(tool, src, c_out))
                    break
            if chosen is None:
                chosen = ("100*", c_bytes, c_dist, common.ssim(tool, src, c_out))
            tot_t += t_bytes
            tot_c += chosen[1]
            tot_meta += app_bytes(out)
            print("| %s | %d | %d | %d | %.3f | %.4f | %s | %d | %.3f | %.4f |" % (
                os.path.basename(src), os.path.getsize(src), t_bytes, app_bytes(out), t_dist, t_ssim, chosen[0], chosen[1],
                chosen[2], chosen[3]))
        print("| total (lossy path) | | %d | %d | | | | %d | | |" % (tot_t, tot_meta, tot_c))
        print("trimvex / cjpeg = %.3f; without trimvex's carried metadata %.3f"
              "  (* = cjpeg never reached the distance; its quality-100 size is counted)" % (
                  tot_t / tot_c, (tot_t - tot_meta) / tot_c))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
