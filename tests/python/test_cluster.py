"""python3 -m trimvex.cluster on a local cluster of two workers: every file once, pixels kept, a
killed worker changes nothing of that, and the ledger makes a second run touch nothing."""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from fixtures import apng_bytes, frames_rgba, jpeg_bytes, png_bytes


def make_tree(root, copies):
    """copies of a PNG, a JPEG and an animation in nested folders; returns {path: bytes}."""
    originals = {"png": png_bytes(seed=5), "jpg": jpeg_bytes(seed=6), "apng.png": apng_bytes(seed=7, frames=3)}
    files = {}
    for i in range(copies):
        folder = os.path.join(root, "set%d" % (i % 3), "part%d" % i)
        os.makedirs(folder)
        for ext, data in originals.items():
            path = os.path.join(folder, "image%d.%s" % (i, ext))
            with open(path, "wb") as f:
                f.write(data)
            files[path] = data
    return files


def ledger_records(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f]


def identities(files):
    return {p: (os.stat(p).st_ino, os.stat(p).st_mtime_ns, os.stat(p).st_size) for p in files}


class Cluster(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.folder.name, "tree")
        self.ledger = os.path.join(self.folder.name, "run.ledger")

    def tearDown(self):
        self.folder.cleanup()

    def start(self, *args):
        cmd = [sys.executable, "-m", "trimvex.cluster", "--local-workers", "2", "--ledger", self.ledger]
        return subprocess.Popen(cmd + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(self, proc, timeout=300):
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err

    def check_every_file_done_once_with_its_pixels(self, files):
        records = ledger_records(self.ledger)
        paths = [r["path"] for r in records]
        self.assertEqual(sorted(paths), sorted(files))  # each exactly once
        for path, original in files.items():
            with open(path, "rb") as f:
                now = f.read()
            self.assertLess(len(now), len(original), path)
            self.assertEqual(frames_rgba(now), frames_rgba(original), path)

    def test_two_workers_rewrite_every_file_once_and_a_second_run_touches_nothing(self):
        files = make_tree(self.root, 4)
        code, out, err = self.finish(self.start("-lossless", self.root))
        self.assertEqual(code, 0, err)
        self.assertIn("files: %d done (%d rewritten, 0 failed)" % (len(files), len(files)), out)
        self.check_every_file_done_once_with_its_pixels(files)

        before = identities(files)
        code, out, err = self.finish(self.start("-lossless", self.root))
        self.assertEqual(code, 0, err)
        self.assertIn("files: 0 done", out)
        self.assertIn("%d skipped by the ledger" % len(files), out)
        self.assertEqual(identities(files), before)
        self.assertEqual(len(ledger_records(self.ledger)), len(files))

    def test_a_changed_file_is_done_again(self):
        files = make_tree(self.root, 1)
        self.assertEqual(self.finish(self.start("-lossless", self.root))[0], 0)
        changed = sorted(files)[0]
        with open(changed, "wb") as f:
            f.write(files[changed])  # its user put the old version back
        code, out, err = self.finish(self.start("-lossless", self.root))
        self.assertEqual(code, 0, err)
        self.assertIn("files: 1 done (1 rewritten", out)

    def test_a_killed_worker_leaves_every_file_done_once_and_whole(self):
        files = make_tree(self.root, 12)
        proc = self.start("--verbose", "--task-size", "2", "-lossless", "-png-s4", self.root)
        pids = []
        while len(pids) < 2:
            line = proc.stderr.readline()
            self.assertTrue(line, "the cluster ended before naming its workers")
            if line.startswith("worker "):
                pids.append(int(line.split()[-1]))
        # Kill one worker once the run is well under way: some files done, most not.
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if os.path.exists(self.ledger) and len(ledger_records(self.ledger)) >= 4:
                break
            time.sleep(0.05)
        done_at_kill = len(ledger_records(self.ledger)) if os.path.exists(self.ledger) else 0
        os.kill(pids[0], signal.SIGKILL)
        self.assertLess(done_at_kill, len(files), "the kill came after the run")
        code, out, err = self.finish(proc)
        self.assertEqual(code, 0, err)
        self.check_every_file_done_once_with_its_pixels(files)
        leftovers = [n for _, _, names in os.walk(self.root) for n in names if n not in
                     {os.path.basename(p) for p in files}]
        self.assertEqual(leftovers, [], "no temporary file may remain")


if __name__ == "__main__":
    unittest.main()
