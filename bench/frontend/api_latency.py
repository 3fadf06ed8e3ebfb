#!/usr/bin/python3
"""How quickly trimvex-ui's page gets its answers while the engine works, and how much memory the
server holds for a large table.

1. Latency under load: the server is pinned to two CPUs (taskset), runs two files at once on a
   folder of photo copies (so both CPUs optimise the whole time), and the page's two most frequent
   calls, GET /api/state and GET /api/rows?count=500, are timed from a client on a kept-alive
   connection, one every 50 ms; once with the engine at background priority (the default) and once
   at normal priority. Printed: p50, p95 and the largest, in ms, and how many files finished.
2. Memory: a folder of 10,000 small PNG copies (in 100 folders) is added; the server's resident
   memory is read from /proc before, when every row is found, and when every file is done, and the
   two calls are timed against the full table.

Usage: bench/frontend/api_latency.py [--ui PATH] [--seconds N] [--files N] [--corpus DIR]
(build first: cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTRIMVEX_TESTS=OFF &&
 cmake --build build/release -j8 --target trimvex-ui)
"""
import argparse
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Ui:
    def __init__(self, binary, home, paths, cpus=None):
        env = {"HOME": home, "XDG_DATA_HOME": home + "/data", "XDG_CACHE_HOME": home + "/cache",
               "XDG_RUNTIME_DIR": home + "/run", "PATH": "/usr/bin:/bin"}
        command = [binary, "--no-browser"] + paths
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if "#token=" not in line:
            raise SystemExit("no address from trimvex-ui: " + line)
        self.port = int(line.split("127.0.0.1:")[1].split("/")[0])
        self.token = line.split("#token=")[1]
        self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)

    def call(self, method, path, body=None):
        headers = {"X-Trimvex-Token": self.token}
        if body is not None:
            headers.update({"Origin": "http://127.0.0.1:%d" % self.port, "Content-Type": "application/json"})
            body = json.dumps(body)
        start = time.perf_counter()
        self.connection.request(method, path, body=body, headers=headers)
        response = self.connection.getresponse()
        data = response.read()
        elapsed = (time.perf_counter() - start) * 1000
        if response.status != 200:
            raise SystemExit("%s %s: %d %s" % (method, path, response.status, data[:200]))
        return json.loads(data), elapsed

    def rss_mb(self):
        # The server itself (under taskset the child of taskset is the same process, exec'd).
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        try:
            self.call("POST", "/api/quit", {})
        except Exception:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))] if s else 0


def timed_calls(ui, seconds):
    times = {"/api/state": [], "/api/rows?from=0&count=500": []}
    end = time.time() + seconds
    while time.time() < end:
        for path in times:
            _, ms = ui.call("GET", path)
            times[path].append(ms)
            time.sleep(0.05)
    return times


def latency_under_load(binary, corpus, seconds):
    photos = [os.path.join(corpus, "png/real/kodim02.png"), os.path.join(corpus, "png/real/kodim23.png"),
              os.path.join(corpus, "jpeg/photo/sugarshack.jpg"), os.path.join(corpus, "png/real/lorem_ipsum_screenshot.png")]
    rows = []
    for background in (True, False):
        work = tempfile.mkdtemp(prefix="trimvex-ui-bench-")
        try:
            folder = os.path.join(work, "photos")
            os.makedirs(folder)
            for i in range(60):
                for p in photos:
                    target = os.path.join(folder, "%02d-%s" % (i, os.path.basename(p)))
                    shutil.copyfile(p, target)
                    os.chmod(target, 0o644)
            ui = Ui(binary, os.path.join(work, "home"), [], cpus="0,1")
            try:
                # Paused while the folder is added, so that the work starts with the clock.
                ui.call("POST", "/api/control", {"action": "pause"})
                ui.call("POST", "/api/concurrency", {"files": 2, "background": background})
                ui.call("POST", "/api/add", {"paths": [folder]})
                time.sleep(1)
                ui.call("POST", "/api/control", {"action": "resume"})
                time.sleep(1)
                times = timed_calls(ui, seconds)
                state, _ = ui.call("GET", "/api/state")
                done = state["totals"]["done"]
                working = state["totals"]["working"]
            finally:
                ui.stop()
            for path, values in times.items():
                rows.append(("background" if background else "normal", path, len(values), percentile(values, 50),
                             percentile(values, 95), max(values), done, working))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("Latency while two files are optimised on two CPUs (taskset -c 0,1), %d s each" % seconds)
    print("%-11s %-28s %6s %8s %8s %8s %6s %8s" % ("engine", "call", "calls", "p50 ms", "p95 ms", "max ms",
                                                   "done", "working"))
    for r in rows:
        print("%-11s %-28s %6d %8.1f %8.1f %8.1f %6d %8d" % r)


def memory_for_many_files(binary, corpus, count):
    work = tempfile.mkdtemp(prefix="trimvex-ui-bench-")
    try:
        small = os.path.join(corpus, "png/suite/basn0g01.png")
        folder = os.path.join(work, "many")
        for i in range(count):
            sub = os.path.join(folder, "%03d" % (i // 100))
            os.makedirs(sub, exist_ok=True)
            target = os.path.join(sub, "%05d.png" % i)
            shutil.copyfile(small, target)
            os.chmod(target, 0o644)
        ui = Ui(binary, os.path.join(work, "home"), [])
        try:
            before = ui.rss_mb()
            start = time.time()
            ui.call("POST", "/api/add", {"paths": [folder]})
            found_at = None
            while True:
                state, _ = ui.call("GET", "/api/state")
                t = state["totals"]
                if found_at is None and t["files"] >= count:
                    found_at = time.time() - start
                    found_rss = ui.rss_mb()
                if t["files"] >= count and t["done"] >= count:
                    break
                if time.time() - start > 1800:
                    raise SystemExit("the files did not finish in 30 minutes")
                time.sleep(0.2)
            done_at = time.time() - start
            done_rss = ui.rss_mb()
            times = timed_calls(ui, 5)
            last_page, _ = ui.call("GET", "/api/rows?from=%d&count=500" % (count - 500))
            peak = 0
            with open("/proc/%d/status" % ui.process.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1]) / 1024
        finally:
            ui.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print()
    print("Memory for a folder of %d small PNGs (%s, all cores)" % (count, os.path.basename(small)))
    print("%-34s %10s" % ("", "RSS MB"))
    print("%-34s %10.1f" % ("started, empty table", before))
    print("%-34s %10.1f   (%.1f s after the add)" % ("every row found", found_rss, found_at))
    print("%-34s %10.1f   (%.1f s after the add)" % ("every file done", done_rss, done_at))
    print("%-34s %10.1f" % ("peak (VmHWM)", peak))
    print("%-34s %10d" % ("rows on the last page", len(last_page["rows"])))
    print("%-28s %6s %8s %8s %8s" % ("call, full table", "calls", "p50 ms", "p95 ms", "max ms"))
    for path, values in times.items():
        print("%-28s %6d %8.1f %8.1f %8.1f" % (path, len(values), percentile(values, 50), percentile(values, 95),
                                              max(values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ui", default=os.path.join(ROOT, "build/release/frontend/trimvex-ui"))
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--corpus", default=os.environ.get("TRIMVEX_CORPUS_DIR", os.path.join(ROOT, "../shared/corpus")))
    args = parser.parse_args()
    if not os.path.exists(args.ui):
        raise SystemExit("no %s: build the release tree first (see --help)" % args.ui)
    latency_under_load(args.ui, args.corpus, args.seconds)
    memory_for_many_files(args.ui, args.corpus, args.files)


if __name__ == "__main__":
    sys.exit(main())
