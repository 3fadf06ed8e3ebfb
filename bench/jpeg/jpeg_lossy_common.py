"""Shared pieces of the lossy JPEG benchmarks: the measuring tool, the pristine sources and the
metrics (bytes, butteraugli distance, SSIM against the decoded source)."""
import os
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
# The shared folder beside the clone, or beside the folder of worktrees.
CORPUS = os.path.normpath(next(
    (c for c in (os.path.join(REPO, "..", "shared", "corpus"), os.path.join(REPO, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(REPO, "..", "shared", "corpus")))
RELEASE = os.environ.get("TRIMVEX_BENCH_BUILD", os.path.join(REPO, "build", "release"))


def build_release():
    subprocess.run(["cmake", "-S", REPO, "-B", RELEASE, "-DCMAKE_BUILD_TYPE=Release", "-DTRIMVEX_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", RELEASE, "-j2"], check=True, stdout=subprocess.DEVNULL)


def build_tool(workdir):
    tool = os.path.join(workdir, "jpeg_encoder_tool")
    subprocess.run(["g++", "-O2", "-std=c++17", "-I", REPO, os.path.join(HERE, "jpeg_encoder_tool.cpp"),
                    os.path.join(RELEASE, "libtrimvex_core.a"), "-ljpeg", "-lpng", "-o", tool], check=True)
    return tool


def prepare_sources(workdir, tool):
    """The corpus photos as they are, and the Kodak PNGs as cjpeg -quality 95 makes them."""
    sources = []
    photo_dir = os.path.join(CORPUS, "jpeg", "photo")
    for name in sorted(os.listdir(photo_dir)):
        dst = os.path.join(workdir, name)
        shutil.copyfile(os.path.join(photo_dir, name), dst)
        sources.append(dst)
    real_dir = os.path.join(CORPUS, "png", "real")
    for name in sorted(os.listdir(real_dir)):
        if not name.startswith("kodim"):
            continue
        ppm = os.path.join(workdir, name[:-4] + ".ppm")
        subprocess.run([tool, "ppm", os.path.join(real_dir, name), ppm], check=True)
        dst = os.path.join(workdir, name[:-4] + "_q95.jpg")
        with open(dst, "wb") as out:
            subprocess.run(["cjpeg", "-quality", "95", ppm], check=True, stdout=out)
        sources.append(dst)
    return sources


def butteraugli(ref, test):
    out = subprocess.run(["butteraugli", ref, test], check=True, capture_output=True, text=True).stdout
    return float(out.split()[0])


def ssim(tool, ref, test):
    return float(subprocess.run([tool, "ssim", ref, test], check=True, capture_output=True, text=True).stdout)


def cjpeg(src_ppm, quality, dst):
    with open(dst, "wb") as out:
        subprocess.run(["cjpeg", "-optimize", "-quality", str(quality), src_ppm], check=True, stdout=out)
    return os.path.getsize(dst)


def workdir():
    return tempfile.mkdtemp(prefix="trimvex-bench-")
