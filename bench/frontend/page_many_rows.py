#!/usr/bin/python3
"""How the page copes with a folder of thousands of files, in headless Chromium.

  bench/frontend/page_many_rows.py build/release/frontend/trimvex-ui [COUNT...]   (default 1000 10000)

For each count: a folder of that many copies of a tiny PNG is added through the path box; the
page's frames are timed from the add until every row is done (a gap between two animation frames
is time the page could not answer). Prints a table: seconds until all are done, frames drawn,
the gap between frames (median, 95th, 99th percentile, largest), the row elements in the page,
and the page's JavaScript heap. Run it on a quiet machine; it takes seconds per thousand files.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "frontend", "browser"))
from page_harness import Server, browser, close_browser, open_page, wait_until  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The shared corpus beside the clone, or beside the folder of worktrees.
CORPUS = os.environ.get("TRIMVEX_CORPUS_DIR") or next(
    (c for c in (os.path.join(REPO, "..", "shared", "corpus"), os.path.join(REPO, "..", "..", "shared", "corpus"))
     if os.path.isdir(c)), os.path.join(REPO, "..", "shared", "corpus"))


def run(binary, count):
    tmp = tempfile.mkdtemp(prefix="trimvex-many-rows-")
    try:
        folder = os.path.join(tmp, "many")
        os.makedirs(folder)
        with open(os.path.join(CORPUS, "png", "suite", "basn0g01.png"), "rb") as f:
            tiny = f.read()
        for i in range(count):
            with open(os.path.join(folder, "f%05d.png" % i), "wb") as f:
                f.write(tiny)
        server = Server(binary, os.path.join(tmp, "program")).start()
        driver = browser()
        try:
            open_page(driver, server)
            driver.execute_script("""window.gaps = []; let last = performance.now();
              const tick = (t) => { window.gaps.push(t - last); last = t; requestAnimationFrame(tick); };
              requestAnimationFrame(tick);""")
            started = time.monotonic()
            driver.find_element(By.ID, "add-path").send_keys(folder, Keys.ENTER)
            wait_until(lambda: driver.execute_script("return +document.getElementById('totals-files').dataset.done") == count,
                       3600, "all rows done", 0.5)
            seconds = time.monotonic() - started
            gaps = driver.execute_script("""const g = window.gaps.slice(1).sort((a, b) => a - b);
              const at = (q) => g[Math.min(g.length - 1, Math.floor(g.length * q))];
              return [g.length, at(0.5), at(0.95), at(0.99), g[g.length - 1]];""")
            elements = driver.execute_script("return document.querySelectorAll('#table .tr').length")
            heap = driver.execute_script("return performance.memory ? performance.memory.usedJSHeapSize / 1e6 : NaN")
            return [count, seconds] + gaps + [elements, heap]
        finally:
            close_browser(driver)
            server.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    counts = [int(c) for c in sys.argv[2:]] or [1000, 10000]
    print("| files | s to all done | frames | gap p50 ms | p95 ms | p99 ms | max ms | row elements | JS heap MB |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for count in counts:
        r = run(sys.argv[1], count)
        print("| %d | %.1f | %d | %.1f | %.1f | %.1f | %.1f | %d | %.1f |" % tuple(r), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
