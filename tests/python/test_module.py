"""The Python module: bytes-like in, a Result out, pixels kept, one error model, every switch of
the command line taken or refused by name, nothing printed on the caller's standard error."""
import array
import io
import inspect
import mmap
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import trimvex
from fixtures import CORPUS, apng_bytes, frames_rgba, is_animated, jpeg_bytes, motion_photo_bytes, png_bytes, \
    two_pictures_bytes


class RoundTrips(unittest.TestCase):
    def check_round_trip(self, data, kind, **switches):
        result = trimvex.optimise(data, lossless=True, **switches)
        self.assertEqual(result.status, 0, result.error)
        self.assertEqual(result.outcome, "rewritten")
        self.assertFalse(result.failed)
        self.assertEqual(result.kind, kind)
        self.assertTrue(result.smaller)
        self.assertEqual(result.bytes_in, len(data))
        self.assertEqual(result.bytes_out, len(result.data))
        self.assertLess(len(result.data), len(data))
        self.assertTrue(result.mode)
        self.assertEqual(frames_rgba(result.data), frames_rgba(data))
        return result

    def test_png(self):
        result = self.check_round_trip(png_bytes(), "png")
        self.assertTrue(result.mode.startswith("png"))

    def test_jpeg(self):
        result = self.check_round_trip(jpeg_bytes(), "jpeg")
        self.assertEqual(result.mode, "jpeg lossless")

    def test_animation(self):
        data = apng_bytes()
        self.assertTrue(is_animated(data))
        result = self.check_round_trip(data, "apng")
        self.assertTrue(is_animated(result.data))
        self.assertEqual(len(frames_rgba(result.data)), 4)

    def test_lossy_default_still_decodes_at_the_same_size(self):
        data = jpeg_bytes()
        result = trimvex.optimise(data, quality=60)
        self.assertEqual(result.status, 0, result.error)
        self.assertTrue(result.smaller)
        self.assertRegex(result.mode, r"^jpeg q[0-9]+ ")
        self.assertEqual(len(frames_rgba(result.data)[0]), len(frames_rgba(data)[0]))

    def test_every_bytes_like_input_gives_the_same_result(self):
        data = png_bytes(seed=2)
        expected = trimvex.optimise(data, lossless=True)
        with tempfile.TemporaryFile() as f:
            f.write(data)
            f.flush()
            mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
            inputs = {
                "bytearray": bytearray(data),
                "memoryview": memoryview(data),
                "memoryview of a bytearray slice": memoryview(bytearray(b"xx" + data))[2:],
                "strided memoryview": memoryview(bytes(b for b in data for _ in (0, 1)))[::2],
                "mmap": mapped,
                "array": array.array("B", data),
            }
            for name, value in inputs.items():
                with self.subTest(name):
                    result = trimvex.optimise(value, lossless=True)
                    self.assertEqual(result, expected)
                    self.assertIs(type(result.data), bytes)
            mapped.close()
        kept = trimvex.optimise(bytearray(b"x" * 100))
        self.assertEqual(kept.data, b"x" * 100)
        self.assertIs(type(kept.data), bytes)


class ErrorModel(unittest.TestCase):
    """status is the command line's exit code for the image alone; failed exactly when it is 1 or 2."""

    def test_status_failed_and_outcome_agree(self):
        png = png_bytes()
        cases = [
            ("empty", b"", {}, 1, "failed", "unknown"),
            ("random bytes", os.urandom(300), {}, 1, "failed", "unknown"),
            ("text", b"not an image at all, but long enough to be looked at", {}, 1, "failed", "unknown"),
            ("cut PNG", png[:200], {}, 2, "failed", "png"),
            ("cut JPEG header", jpeg_bytes()[:120], {}, 2, "failed", "jpeg"),
            ("resize with lossless", png, {"lossless": True, "resize": 100}, 2, "refused", "png"),
            ("srgb with lossless", png, {"lossless": True, "srgb": True}, 2, "refused", "png"),
            ("PNG switched off", png, {"png": False}, 0, "skipped", "png"),
            ("lossless PNG", png, {"lossless": True}, 0, "rewritten", "png"),
        ]
        for name, data, kwargs, status, outcome, kind in cases:
            with self.subTest(name):
                result = trimvex.optimise(data, **kwargs)
                self.assertEqual(result.status, status, result.error)
                self.assertEqual(result.failed, status != 0)
                self.assertEqual(result.outcome, outcome)
                self.assertEqual(result.kind, kind)
                self.assertEqual(bool(result.error), outcome not in ("rewritten", "kept"))
                if not result.smaller:
                    self.assertEqual(result.data, data)
                    self.assertEqual(result.bytes_out, len(data))

    def test_refusal_names_what_cannot_be_honoured(self):
        result = trimvex.optimise(png_bytes(), lossless=True, resize=100)
        self.assertIn("lossless processing cannot resize", result.error)

    def test_check_raises_with_the_result(self):
        with self.assertRaises(trimvex.OptimiseError) as caught:
            trimvex.optimise(b"", check=True)
        self.assertEqual(caught.exception.result.status, 1)
        self.assertIn("too small", str(caught.exception))
        again = pickle.loads(pickle.dumps(caught.exception))
        self.assertEqual(again.result, caught.exception.result)
        self.assertEqual(str(again), str(caught.exception))
        self.assertTrue(trimvex.optimise(png_bytes(), lossless=True, check=True).smaller)
        # A skipped image is handled (status 0): no exception.
        self.assertEqual(trimvex.optimise(png_bytes(), png=False, check=True).outcome, "skipped")


class Arguments(unittest.TestCase):
    """Wrong types raise TypeError, bad values ValueError naming the setting; never the image."""

    def test_bad_arguments_raise_and_name_the_setting(self):
        data = png_bytes() * 20  # large enough that a message holding it would show
        cases = [
            ("misspelt keyword", {"losless": True}, TypeError, "did you mean 'lossless'"),
            ("quality above the range", {"quality": 101}, ValueError, "quality must be from 1 to 100, not 101"),
            ("quality 0", {"quality": 0}, ValueError, "quality must be from 1 to 100, not 0"),
            ("png_level", {"png_level": 9}, ValueError, "png_level must be from 0 to 4, not 9"),
            ("resize", {"resize": 23}, ValueError, "resize must be from 24 to 4096, not 23"),
            ("threads", {"threads": -1}, ValueError, "threads must be from 0 to 32"),
            ("strip as text", {"strip": "yes"}, TypeError, "strip must be True (drop all metadata)"),
            ("quality as float", {"quality": 80.0}, TypeError, "quality must be an int"),
            ("quality as bool", {"quality": True}, TypeError, "quality must be an int, not a bool"),
            ("flag as int", {"lossless": 1}, TypeError, "lossless must be True or False"),
            ("the image as a setting", {"quality": data}, TypeError, "quality must be an int, not a bytes"),
            ("lossless with quality", {"lossless": True, "quality": 80}, ValueError, "lossless and quality"),
            ("keyword and switch", {"switches": ["-q=50"], "quality": 50}, ValueError,
             "the keyword quality and the switch -q=50 set the same setting"),
            ("switches as one string", {"switches": "-lossless"}, TypeError, "switches must be a list of strings"),
            ("switch not a string", {"switches": [b"-lossless"]}, TypeError, "switches must be strings"),
            ("a file-only keyword", {"keep_time": True}, TypeError, "concerns files only"),
        ]
        for name, kwargs, error, text in cases:
            with self.subTest(name):
                with self.assertRaises(error) as caught:
                    trimvex.optimise(data, **kwargs)
                self.assertIn(text, str(caught.exception))
                self.assertLess(len(str(caught.exception)), 200)
        with self.assertRaises(TypeError) as caught:
            trimvex.optimise("a.png")
        self.assertIn("bytes-like", str(caught.exception))

    def test_numbers_of_other_int_types_are_taken(self):
        class Level:
            def __index__(self):
                return 0

        self.assertEqual(trimvex.optimise(png_bytes(), lossless=True, png_level=Level()),
                         trimvex.optimise(png_bytes(), lossless=True, png_level=0))

    def test_the_signature_and_help_list_every_setting(self):
        params = inspect.signature(trimvex.optimise).parameters
        for name in ("data", "switches", "lossless", "quality", "resize", "strip", "png_level", "jpeg_level",
                     "srgb", "rotate", "noalpha", "png", "jpeg", "apng", "threads", "check"):
            self.assertIn(name, params)
        self.assertNotIn("keep_time", params)
        file_params = inspect.signature(trimvex.optimise_file).parameters
        self.assertIn("dry_run", file_params)
        self.assertIn("keep_time", file_params)
        self.assertIn("dry_run", trimvex.optimise_file.__doc__)


# Every switch of the command line through both calls: the setting it sets, or the reason it is
# refused (which names it). None: refused.
SWITCHES = [
    ("-lossless", {"lossless": 1}, {"lossless": 1}),
    ("-l", {"lossless": 1}, {"lossless": 1}),
    ("-q=80", {"quality": 80}, {"quality": 80}),
    ("-q=101", None, None),
    ("-resize=300", {"resize": 300}, {"resize": 300}),
    ("-srgb", {"srgb": 1}, {"srgb": 1}),
    ("-rotate", {"rotate": 1}, {"rotate": 1}),
    ("-noalpha", {"noalpha": 1}, {"noalpha": 1}),
    ("-strip", {"strip": 2}, {"strip": 2}),
    ("-nostrip", {"strip": 0}, {"strip": 0}),
    ("-png-s2", {"png_level": 2}, {"png_level": 2}),
    ("-jpg-s1", {"jpeg_level": 1}, {"jpeg_level": 1}),
    ("-process=1", {"threads": 1}, {"threads": 1}),
    ("-process=3", {"threads": 0}, {"threads": 0}),
    ("-process=0", None, None),
    ("-notime", None, {"keep_time": 1}),
    ("-dry-run", None, {"dry_run": 1}),
    ("-check", None, {"check_threshold": 0}),
    ("-check=5", None, {"check_threshold": 5}),
    ("-check=100", None, None),
    ("-no-png", {"png": 0}, {"png": 0}),
    ("-no-jpeg", {"jpeg": 0}, {"jpeg": 0}),
    ("-no-apng", {"apng": 0}, {"apng": 0}),
    ("-no-webp", {}, {}),
    ("-max-memory=500", {"max_memory": 500}, {"max_memory": 500}),
    ("-max-memory=10", None, None),
    ("-timeout=2", {"timeout": 2}, {"timeout": 2}),
    ("-timeout=0", None, None),
    ("-quiet", None, None),
    ("-q", None, None),
    ("-v", None, None),
    ("-json", None, None),
    ("-files-from=list.txt", None, None),
    ("-preview", None, None),
    ("-preview-original", None, None),
    ("-preview-check", None, None),
    ("-trimvex-id", None, None),
    ("-help", None, None),
    ("-h", None, None),
    ("--help", None, None),
    ("--version", None, None),
    ("-", None, None),
    ("--", None, None),
    ("-bogus", None, None),
]


class Switches(unittest.TestCase):
    def test_every_switch_is_taken_or_refused_by_name(self):
        from trimvex._calls import resolve_settings

        for text, for_bytes, for_files in SWITCHES:
            for for_file, expected in ((False, for_bytes), (True, for_files)):
                with self.subTest(text, for_file=for_file):
                    if expected is None:
                        with self.assertRaises(ValueError) as caught:
                            resolve_settings([text], {}, for_file=for_file, caller="test")
                        self.assertIn(text.split("=")[0], str(caught.exception))
                    else:
                        self.assertEqual(resolve_settings([text], {}, for_file=for_file, caller="test"), expected)

    def test_switches_act_as_on_the_command_line(self):
        data = png_bytes()
        self.assertEqual(trimvex.check_switches(["-lossless", "-strip", "-png-s1"]), (-1, ""))
        self.assertEqual(trimvex.check_switches(["-lossless", "-q=80"]), (2, "-lossless cannot be combined with -q="))
        by_switch = trimvex.optimise(data, switches=["-lossless", "-png-s0"])
        self.assertEqual(by_switch, trimvex.optimise(data, lossless=True, png_level=0))
        self.assertEqual(frames_rgba(by_switch.data), frames_rgba(data))
        self.assertEqual(trimvex.optimise(data, switches=["-no-png"]).outcome, "skipped")
        # Switches and keywords for different settings add up.
        self.assertEqual(trimvex.optimise(data, switches=["-png-s0"], lossless=True), by_switch)

    def test_file_switches_act_on_the_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            with open(path, "wb") as f:
                f.write(png_bytes())
            os.utime(path, ns=(1_000_000_000, 1_000_000_000))
            dry = trimvex.optimise_file(path, switches=["-dry-run", "-lossless"])
            self.assertTrue(dry.dry_run)
            self.assertEqual(dry.outcome, "rewritten")
            self.assertFalse(dry.replaced)
            self.assertEqual(os.path.getsize(path), dry.bytes_in)
            kept_time = trimvex.optimise_file(path, switches=["-notime", "-lossless"])
            self.assertTrue(kept_time.replaced)
            self.assertEqual(os.stat(path).st_mtime_ns, 1_000_000_000)
            self.assertEqual(kept_time.bytes_out, dry.bytes_out)


class Limits(unittest.TestCase):
    def test_an_image_over_the_memory_budget_is_refused_with_both_numbers(self):
        from PIL import Image

        out = io.BytesIO()
        Image.new("RGB", (2000, 2000), (10, 20, 30)).save(out, "PNG")
        data = out.getvalue()
        for kwargs in ({"max_memory": 64}, {"switches": ["-max-memory=64"]}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                result = trimvex.optimise(data, **kwargs)
                self.assertEqual(result.status, 2)
                self.assertEqual(result.status_byte, 1)
                self.assertTrue(result.failed)
                self.assertEqual(result.outcome, "refused")
                self.assertEqual(result.data, data)
                self.assertIn("2000 x 2000", result.error)
                self.assertIn("memory budget of 64 MB", result.error)
        self.assertEqual(trimvex.optimise(data, lossless=True, png_level=0, max_memory=1024).status, 0)

    def test_limits_out_of_range_raise_and_a_timeout_still_finishes(self):
        for kwargs in ({"max_memory": 0}, {"max_memory": 32}, {"timeout": 0}, {"timeout": 100000}):
            with self.subTest(**kwargs):
                with self.assertRaises(ValueError) as caught:
                    trimvex.optimise(png_bytes(), **kwargs)
                self.assertIn(next(iter(kwargs)), str(caught.exception))
        result = trimvex.optimise(png_bytes(), lossless=True, timeout=1)
        self.assertEqual(result.status, 0, result.error)
        self.assertEqual(frames_rgba(result.data), frames_rgba(png_bytes()))


class DataAfterTheImage(unittest.TestCase):
    def test_a_motion_photo_keeps_its_video(self):
        data, video = motion_photo_bytes()
        for kwargs in ({}, {"lossless": True}, {"strip": True}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                result = trimvex.optimise(data, **kwargs)
                self.assertEqual(result.status, 0, result.error)
                self.assertTrue(result.smaller)
                self.assertTrue(result.data.endswith(video))
                self.assertIn(b"Item:Length=\"%d\"" % len(video), result.data)
                self.assertIn("after its image: a motion photo video", result.mode)

    def test_a_second_picture_keeps_the_file_unless_dropped(self):
        data = two_pictures_bytes()
        kept = trimvex.optimise(data, lossless=True)
        self.assertEqual(kept.status, 0)
        self.assertFalse(kept.failed)
        self.assertFalse(kept.smaller)
        self.assertEqual(kept.data, data)
        self.assertRegex(kept.mode, r"^holds .* after its image: a second picture$")
        for kwargs in ({"drop_trailing": True}, {"switches": ["-lossless", "-drop-trailing"]}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                dropped = trimvex.optimise(data, lossless=True, **kwargs) if "switches" not in kwargs \
                    else trimvex.optimise(data, **kwargs)
                self.assertEqual(dropped.status, 0, dropped.error)
                self.assertTrue(dropped.smaller)
                self.assertLess(len(dropped.data), len(jpeg_bytes(1)))
                self.assertIn("dropped", dropped.mode)
                self.assertEqual(len(frames_rgba(dropped.data)[0]), len(frames_rgba(data)[0]))
        self.assertEqual(trimvex.check_switches(["-drop-trailing"]), (-1, ""))


class HonestDefaults(unittest.TestCase):
    def test_help_says_the_default_may_be_lossy_and_what_keeps_every_pixel(self):
        for text in (trimvex.__doc__, trimvex.optimise.__doc__, trimvex.optimise_file.__doc__):
            self.assertIn("LOSSY", text)
            self.assertIn("lossless=True keeps every pixel", text)
        self.assertIn("quality, by kind", trimvex.optimise.__doc__)
        self.assertIn("palette", trimvex.optimise.__doc__)

    def test_a_photo_png_is_lossy_by_default_and_exact_with_lossless(self):
        with open(os.path.join(CORPUS, "png/real/kodim23.png"), "rb") as f:
            photo = f.read()
        default = trimvex.optimise(photo, png_level=0)
        self.assertTrue(default.mode.startswith("png palette"), default.mode)
        self.assertNotEqual(frames_rgba(default.data), frames_rgba(photo))
        # As documented: quality caps the palette; 256 colours from 80 up, 64 below 50.
        self.assertEqual(trimvex.optimise(photo, png_level=0, quality=85), default)
        coarse = trimvex.optimise(photo, png_level=0, quality=40)
        self.assertTrue(coarse.mode.startswith("png palette"), coarse.mode)
        self.assertLessEqual(int(coarse.mode.split()[2]), 64, coarse.mode)
        self.assertLess(coarse.bytes_out, default.bytes_out)
        exact = trimvex.optimise(photo, png_level=0, lossless=True)
        self.assertEqual(frames_rgba(exact.data), frames_rgba(photo))


class Results(unittest.TestCase):
    def test_results_compare_pickle_and_print(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "a.png"
            path.write_bytes(png_bytes())
            file_result = trimvex.optimise_file(path, lossless=True, dry_run=True)
            memory_result = trimvex.optimise(png_bytes(), lossless=True)
            for result in (file_result, memory_result):
                with self.subTest(type(result).__name__):
                    copy = pickle.loads(pickle.dumps(result))
                    self.assertEqual(copy, result)
                    self.assertEqual(hash(copy), hash(result))
                    self.assertIn("rewritten", repr(result))
                    self.assertLess(len(repr(result)), 300)
            self.assertIn(repr(str(path)), repr(file_result))
            self.assertEqual(file_result.path, str(path))
            again = trimvex.optimise_file(path, lossless=True, dry_run=True)
            self.assertEqual(again, file_result, "seconds are not compared")
            self.assertNotEqual(trimvex.optimise(png_bytes(), png_level=0), memory_result)


class Files(unittest.TestCase):
    def test_paths_of_every_kind_and_the_statuses_of_files(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            for name, given in (("str", path), ("bytes", os.fsencode(path)), ("PathLike", pathlib.Path(path))):
                with self.subTest(name):
                    with open(path, "wb") as f:
                        f.write(png_bytes())
                    result = trimvex.optimise_file(given, lossless=True)
                    self.assertTrue(result.replaced)
                    self.assertEqual(result.path, os.fspath(given))
                    self.assertEqual(os.path.getsize(path), result.bytes_out)
                    with open(path, "rb") as f:
                        self.assertEqual(frames_rgba(f.read()), frames_rgba(png_bytes()))
            locked = os.path.join(folder, "locked.png")
            shutil.copy(path, locked)
            os.chmod(locked, 0o444)
            other = os.path.join(folder, "notes.txt")
            with open(other, "w") as f:
                f.write("x" * 100)
            cases = [
                ("missing", os.path.join(folder, "missing.png"), 1, "failed", "no such file"),
                ("read-only", locked, 1, "failed", "not writable"),
                ("folder", folder + "/", 0, "skipped", "not a .png"),
                ("not an image name", other, 0, "skipped", "not a .png"),
            ]
            for name, given, status, outcome, error in cases:
                with self.subTest(name):
                    result = trimvex.optimise_file(given)
                    self.assertEqual(result.status, status)
                    self.assertEqual(result.failed, status != 0)
                    self.assertEqual(result.outcome, outcome)
                    self.assertIn(error, result.error)
            with self.assertRaises(trimvex.OptimiseError) as caught:
                trimvex.optimise_file(os.path.join(folder, "missing.png"), check=True)
            self.assertIn("missing.png: no such file", str(caught.exception))
            with self.assertRaises(ValueError):
                trimvex.optimise_file(path + "\0x")
            with self.assertRaises(TypeError):
                trimvex.optimise_file(3)


class Check(unittest.TestCase):
    def test_a_check_tells_whether_the_file_would_shrink_and_touches_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            with open(path, "wb") as f:
                f.write(png_bytes())
            os.utime(path, ns=(1_000_000_000, 1_000_000_000))
            over = trimvex.optimise_file(path, lossless=True, check_threshold=0)
            self.assertTrue(over.over_threshold)
            self.assertEqual((over.status, over.outcome, over.failed, over.replaced, over.dry_run),
                             (4, "rewritten", False, False, True))
            self.assertEqual(trimvex.optimise_file(path, switches=["-check", "-lossless"]), over)
            within = trimvex.optimise_file(path, lossless=True, check_threshold=99)
            self.assertEqual((within.status, within.over_threshold), (0, False))
            self.assertEqual(pickle.loads(pickle.dumps(over)), over)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), png_bytes())
            self.assertEqual(os.stat(path).st_mtime_ns, 1_000_000_000)
            # Not check=True, which raises only when nothing could be done.
            self.assertTrue(trimvex.optimise_file(path, lossless=True, check_threshold=0, check=True).over_threshold)
            self.assertFalse(trimvex.optimise_file(path, lossless=True, dry_run=True).over_threshold)
        with self.assertRaises(ValueError) as caught:
            trimvex.optimise_file(path, check_threshold=100)
        self.assertIn("check_threshold must be from 0 to 99", str(caught.exception))
        with self.assertRaises(TypeError):
            trimvex.optimise(png_bytes(), check_threshold=0)
        self.assertIn("check_threshold", inspect.signature(trimvex.optimise_file).parameters)
        self.assertIn("check_threshold", trimvex.optimise_file.__doc__)


class Threads(unittest.TestCase):
    def test_two_threads_at_once_both_finish_correctly(self):
        inputs = [png_bytes(seed=3), jpeg_bytes(seed=4)]
        expected = [trimvex.optimise(d, lossless=True).data for d in inputs]
        results = [None, None]
        start = threading.Barrier(2)

        def work(i):
            start.wait()
            for _ in range(3):
                results[i] = trimvex.optimise(inputs[i], lossless=True)

        threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i in range(2):
            self.assertEqual(results[i].status, 0)
            self.assertEqual(results[i].data, expected[i])
            self.assertEqual(frames_rgba(results[i].data), frames_rgba(inputs[i]))

    def test_python_runs_while_an_image_is_worked_on(self):
        with open(os.path.join(CORPUS, "png/real/kodim02.png"), "rb") as f:
            photo = bytearray(f.read())  # a mutable buffer: copied before the GIL is let go
        busy = threading.Event()
        done = threading.Event()

        def work():
            busy.set()
            trimvex.optimise(photo, lossless=True, png_level=2)
            done.set()

        worker = threading.Thread(target=work)
        worker.start()
        busy.wait()
        started = last = time.monotonic()
        longest_gap = 0.0
        while not done.is_set():
            now = time.monotonic()
            longest_gap = max(longest_gap, now - last)
            last = now
        worker.join()
        call = time.monotonic() - started
        self.assertGreater(call, 0.3, "the call was too short to tell")
        # With the GIL held through the call this loop would stall for all of it.
        self.assertLess(longest_gap, call / 2)


class LibraryWarnings(unittest.TestCase):
    def test_nothing_reaches_standard_error(self):
        script = ("import trimvex\n"
                  "for name in ('truncated_jpeg.jpg', 'junk_jpeg_header.jpg', 'hopper_16bit_qtables.jpg'):\n"
                  "    data = open(%r + '/jpeg/edge/' + name, 'rb').read()\n"
                  "    trimvex.optimise(data)\n"
                  "    trimvex.optimise(data, lossless=True)\n" % CORPUS)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")


if __name__ == "__main__":
    unittest.main()
