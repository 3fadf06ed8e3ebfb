"""The Python module: bytes in, a Result out, pixels kept, bad input answered with a status."""
import threading
import unittest

import trimvex
from fixtures import apng_bytes, frames_rgba, is_animated, jpeg_bytes, motion_photo_bytes, png_bytes, two_pictures_bytes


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
