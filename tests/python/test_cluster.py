"""python3 -m trimvex.cluster on a local cluster of two workers: every file once, pixels kept, a
killed worker changes nothing of that, the ledger makes a second run touch nothing, the command
line's switches and reports, a clear end when the scheduler cannot be reached, progress on a
terminal, and skipped files named."""
import inspect
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import trimvex
import trimvex.cluster
from fixtures import CORPUS, SOURCE, apng_bytes, frames_rgba, jpeg_bytes, png_bytes

CLI = os.environ.get("TRIMVEX_BINARY") or os.path.join(SOURCE, "build", "release", "trimvex")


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


def tree_bytes(root):
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                out[os.path.relpath(os.path.join(folder, name), root)] = f.read()
    return out


class Cluster(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.folder.name, "tree")
        self.ledger = os.path.join(self.folder.name, "run.ledger")

    def tearDown(self):
        self.folder.cleanup()

    def command(self, *args, workers=True):
        cmd = [sys.executable, "-m", "trimvex.cluster"]
        if workers:
            cmd += ["--local-workers", "2", "--ledger", self.ledger]
        return cmd + list(args)

    def start(self, *args):
        return subprocess.Popen(self.command(*args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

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
        self.assertIn("files: %d done (%d rewritten, 0 kept, 0 failed, 0 refused), 0 skipped" % (len(files), len(files)),
                      out)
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

    def make_mixed_tree(self, root):
        """Images the engine rewrites, one it cannot read, and names it does not take."""
        os.makedirs(os.path.join(root, "sub"))
        for name, data in (("a.png", png_bytes(seed=8)), ("sub/b.jpg", jpeg_bytes(seed=9)),
                           ("sub/anim.apng", apng_bytes(seed=10)), ("sub/c.Jpg", jpeg_bytes(seed=9))):
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        shutil.copy(os.path.join(CORPUS, "png/broken/x_unexpected_eof.png"), os.path.join(root, "sub", "cut.png"))
        os.chmod(os.path.join(root, "sub", "cut.png"), 0o644)

    def test_reports_and_exit_codes_are_the_command_lines(self):
        # -json and -dry-run: the same lines as the command line's (but for the seconds), no file
        # touched, no ledger written; the damaged file makes the exit code 2.
        cli_root, root = os.path.join(self.folder.name, "cli"), self.root
        self.make_mixed_tree(cli_root)
        self.make_mixed_tree(root)
        before = tree_bytes(root)
        cli = subprocess.run([CLI, "-json", "-dry-run", "-lossless", cli_root], capture_output=True, text=True)
        code, out, err = self.finish(self.start("-json", "-dry-run", "-lossless", root))
        self.assertEqual((code, cli.returncode), (2, 2), err)

        def lines(text, prefix):
            records = [json.loads(line) for line in text.splitlines()]
            for r in records:
                r["path"] = os.path.relpath(r["path"], prefix)
                del r["seconds"]
            return sorted(records, key=lambda r: r["path"])

        self.assertEqual(lines(out, root), lines(cli.stdout, cli_root))
        self.assertEqual(len(lines(out, root)), 5)
        self.assertEqual(tree_bytes(root), before)
        self.assertFalse(os.path.exists(self.ledger))
        self.assertIn("files: 3 done", err)  # the summary goes to standard error under -json

        # -quiet: the OR of the per-file statuses (1 for the damaged file); -v: the command line's
        # lines; -files-from=: a NUL-separated list.
        listing = os.path.join(self.folder.name, "list")
        with open(listing, "wb") as f:
            f.write(os.fsencode(root) + b"\0")
        cli = subprocess.run([CLI, "-quiet", "-v", "-dry-run", "-lossless", cli_root], capture_output=True, text=True)
        code, out, err = self.finish(self.start("-quiet", "-v", "-dry-run", "-lossless", "-files-from=" + listing))
        self.assertEqual((code, cli.returncode), (1, 1), err)

        def text_lines(text, prefix):
            """(path within the tree, the line without its path and its seconds) of each file's line."""
            found = []
            for line in text.replace("\r\x1b[K", "\n").splitlines():
                if line.startswith(prefix):
                    path = line[:line.index(": ")]
                    found.append((os.path.relpath(path, prefix), line[len(path) + 2:line.rindex(", ")]))
            return sorted(found)

        self.assertEqual(text_lines(err, root), text_lines(cli.stderr, cli_root))
        self.assertEqual(len(text_lines(err, root)), 5)
        self.assertEqual(tree_bytes(root), before)

    def test_skipped_files_are_listed_and_a_terminal_shows_progress(self):
        self.make_mixed_tree(self.root)
        master, slave = pty.openpty()
        proc = subprocess.Popen(self.command("--task-size", "1", "-lossless", self.root), stdout=subprocess.PIPE,
                                stderr=slave, text=True)
        os.close(slave)
        terminal = b""
        while True:
            ready, _, _ = select.select([master], [], [], 300)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the other end closed
                break
            if not chunk:
                break
            terminal += chunk
        out, _ = proc.communicate(timeout=300)
        os.close(master)
        self.assertEqual(proc.returncode, 2, terminal)  # the damaged file
        self.assertIn(b"[3/3 files] saved ", terminal)
        self.assertIn(b"\r\x1b[K", terminal)
        self.assertIn("files: 3 done (2 rewritten, 0 kept, 1 failed, 0 refused), 2 skipped", out)
        for name in ("anim.apng", "c.Jpg"):
            self.assertIn("skipped: %s: not a .png, .jpg, .jpeg or .webp name" % os.path.join(self.root, "sub", name),
                          out)

    def test_an_unreachable_or_malformed_scheduler_ends_with_one_line_and_its_own_code(self):
        make_tree(self.root, 1)
        cases = [("tcp://127.0.0.1:1", "cannot reach the scheduler at tcp://127.0.0.1:1 within 2 s"),
                 ("tcp://127.0.0.1:notaport", "is malformed"),
                 ("bogus://somewhere:1", "is malformed")]
        for address, text in cases:
            with self.subTest(address):
                started = time.monotonic()
                done = subprocess.run(self.command("--scheduler", address, "--connect-timeout", "2", self.root,
                                                   workers=False), capture_output=True, text=True, timeout=120)
                self.assertLess(time.monotonic() - started, 30)
                self.assertEqual(done.returncode, trimvex.cluster.EXIT_SCHEDULER)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(text, done.stderr)
                self.assertEqual(done.stdout, "")


# Every switch of the command line through the runner: the run's own, the settings of each file,
# or refused by name before any worker starts.
RUNNER_SWITCHES = [
    ("-quiet", {"quiet": True}, {}),
    ("-q", {"quiet": True}, {}),
    ("-v", {"file_lines": True}, {}),
    ("-json", {"json_lines": True}, {}),
    ("-files-from=list.txt", {"files_from": ["list.txt"]}, {}),
    ("-dry-run", {}, {"dry_run": 1}),
    ("-notime", {}, {"keep_time": 1}),
    ("-lossless", {}, {"lossless": 1}),
    ("-l", {}, {"lossless": 1}),
    ("-q=75", {}, {"quality": 75}),
    ("-resize=500", {}, {"resize": 500}),
    ("-srgb", {}, {"srgb": 1}),
    ("-rotate", {}, {"rotate": 1}),
    ("-noalpha", {}, {"noalpha": 1}),
    ("-strip", {}, {"strip": 2}),
    ("-nostrip", {}, {"strip": 0}),
    ("-png-s3", {}, {"png_level": 3}),
    ("-jpg-s4", {}, {"jpeg_level": 4}),
    ("-process=2", {}, {"threads": 0}),
    ("-no-png", {}, {"png": 0}),
    ("-no-jpeg", {}, {"jpeg": 0}),
    ("-no-apng", {}, {"apng": 0}),
    ("-no-webp", {}, {}),
    ("-process=0", None, None),
    ("-check", None, None),
    ("-check=5", None, None),
    ("-q=0", None, None),
    ("-preview", None, None),
    ("-preview-original", None, None),
    ("-preview-check", None, None),
    ("-trimvex-id", None, None),
    ("-", None, None),
    ("-files-from=", None, None),
    ("-bogus", None, None),
]


class RunnerSwitches(unittest.TestCase):
    def test_every_switch_is_taken_or_refused_by_name(self):
        defaults = {"quiet": False, "file_lines": False, "json_lines": False, "files_from": []}
        for text, run_opts, settings in RUNNER_SWITCHES:
            with self.subTest(text):
                if run_opts is None:
                    with self.assertRaises(ValueError) as caught:
                        trimvex.cluster.prepare([text], {})
                    self.assertIn(text.split("=")[0], str(caught.exception))
                else:
                    self.assertEqual(trimvex.cluster.prepare([text], {}), (dict(defaults, **run_opts), settings))
        # A check is refused as a keyword too, and is not among the runner's keywords.
        with self.assertRaises(ValueError) as caught:
            trimvex.cluster.prepare([], {"check_threshold": 1})
        self.assertIn("trimvex -check", str(caught.exception))
        self.assertNotIn("check_threshold", inspect.signature(trimvex.cluster.run).parameters)

    def test_the_command_ends_before_any_worker_when_it_has_nothing_to_do(self):
        cases = [
            (["-preview", "nowhere"], 2, "stderr", '"-preview" belongs to the graphical front end'),
            (["-process=0", "nowhere"], 2, "stderr", "-process=0"),
            (["-", "nowhere"], 2, "stderr", "standard input"),
            (["-lossless", "-q=80", "nowhere"], 2, "stderr", "-lossless cannot be combined with -q="),
            (["--task-size", "0", "nowhere"], 2, "stderr", "--task-size needs a number above 0"),
            (["-lossless"], 1, "stderr", "no path was given"),
            (["--version"], 0, "stdout", "trimvex.cluster " + trimvex.__version__),
            (["-h", "nowhere"], 0, "stderr", "usage: python3 -m trimvex.cluster"),
            (["--help"], 0, "stderr", "--connect-timeout S"),
        ]
        for args, code, stream, text in cases:
            with self.subTest(args):
                done = subprocess.run([sys.executable, "-m", "trimvex.cluster"] + args,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(text, getattr(done, stream))


if __name__ == "__main__":
    unittest.main()
