"""The Python module: bytes in, a Result out, pixels kept, bad input answered with a status."""
import io
import threading
import unittest

from PIL import Image

import trimvex
from fixtures import apng_bytes, frames_rgba, is_animated, jpeg_bytes, png_bytes


class RoundTrips(unittest.TestCase):
    def check_round_trip(self, data, kind, **switches):
        result = trimvex.optimise(data, lossless=True, **switches)
        self.assertEqual(result.status, 0, result.error)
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


class BadInput(unittest.TestCase):
    def test_answers_with_a_status_and_the_input(self):
        cases = [
            (b"", 1, "unknown"),
            (b"not an image at all, but long enough to be looked at", 1, "unknown"),
            (png_bytes()[:200], 1, "png"),
            (jpeg_bytes()[:120], 1, "jpeg"),
        ]
        for data, status, kind in cases:
            with self.subTest(kind=kind, size=len(data)):
                result = trimvex.optimise(data)
                self.assertEqual(result.status, status)
                self.assertEqual(result.kind, kind)
                self.assertFalse(result.smaller)
                self.assertEqual(result.data, data)
                self.assertTrue(result.error)

    def test_refused_settings_give_status_two(self):
        for kwargs in ({"lossless": True, "quality": 80}, {"quality": 101}, {"png_level": 7}, {"resize": 3},
                       {"switches": ["-bogus"]}, {"switches": ["-preview"]}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                result = trimvex.optimise(png_bytes(), **kwargs)
                self.assertEqual(result.status, 2)
                self.assertTrue(result.failed)
                self.assertTrue(result.error)

    def test_switches_are_the_command_lines(self):
        self.assertEqual(trimvex.check_switches(["-lossless", "-strip", "-png-s1"]), (-1, ""))
        self.assertEqual(trimvex.check_switches(["-lossless", "-q=80"])[0], 2)
        result = trimvex.optimise(png_bytes(), switches=["-lossless", "-png-s0"])
        self.assertEqual(result.status, 0)
        self.assertEqual(frames_rgba(result.data), frames_rgba(png_bytes()))


class Limits(unittest.TestCase):
    def test_an_image_over_the_memory_budget_is_refused_with_both_numbers(self):
        out = io.BytesIO()
        Image.new("RGB", (2000, 2000), (10, 20, 30)).save(out, "PNG")
        data = out.getvalue()
        for kwargs in ({"max_memory": 64}, {"switches": ["-max-memory=64"]}):
            with self.subTest(**{k: str(v) for k, v in kwargs.items()}):
                result = trimvex.optimise(data, **kwargs)
                self.assertEqual(result.status, 1)
                self.assertTrue(result.failed)
                self.assertFalse(result.smaller)
                self.assertEqual(result.data, data)
                self.assertIn("2000 x 2000", result.error)
                self.assertIn("memory budget of 64 MB", result.error)
        self.assertEqual(trimvex.optimise(data, lossless=True, png_level=0, max_memory=1024).status, 0)

    def test_limits_out_of_range_give_status_two_and_a_timeout_still_finishes(self):
        for kwargs in ({"max_memory": 0}, {"max_memory": 32}, {"timeout": 0}, {"timeout": 100000}):
            with self.subTest(**kwargs):
                self.assertEqual(trimvex.optimise(png_bytes(), **kwargs).status, 2)
        result = trimvex.optimise(png_bytes(), lossless=True, timeout=1)
        self.assertEqual(result.status, 0, result.error)
        self.assertEqual(frames_rgba(result.data), frames_rgba(png_bytes()))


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


class Files(unittest.TestCase):
    def test_optimise_file_replaces_only_with_a_smaller_file(self):
        import os
        import tempfile

        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            with open(path, "wb") as f:
                f.write(png_bytes())
            dry = trimvex.optimise_file(path, lossless=True, dry_run=True)
            self.assertFalse(dry.replaced)
            self.assertLess(dry.bytes_out, dry.bytes_in)
            self.assertEqual(os.path.getsize(path), dry.bytes_in)
            real = trimvex.optimise_file(path, lossless=True)
            self.assertTrue(real.replaced)
            self.assertEqual(os.path.getsize(path), real.bytes_out)
            with open(path, "rb") as f:
                self.assertEqual(frames_rgba(f.read()), frames_rgba(png_bytes()))
            missing = trimvex.optimise_file(os.path.join(folder, "missing.png"))
            self.assertEqual(missing.status, 1)


if __name__ == "__main__":
    unittest.main()
