"""Results that travel: trimvex.optimise and optimise_file in other processes (ProcessPoolExecutor,
Dask's client.map and dask.bag on a local cluster of two workers) give results equal to those
made in this process, and trimvex.cluster.run works through an existing Client."""
import concurrent.futures
import functools
import glob
import logging
import multiprocessing
import os
import shutil
import tempfile
import unittest
import warnings

import trimvex
import trimvex.cluster
from fixtures import CORPUS, apng_bytes, jpeg_bytes, png_bytes

# The quick effort levels keep the whole bench set to a minute or so on two workers.
QUICK = {"png_level": 0, "jpeg_level": 0}


def small_inputs():
    return [png_bytes(seed=11), jpeg_bytes(seed=12), apng_bytes(seed=13, frames=2), b"", b"x" * 64]


class Travel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from dask.distributed import Client, LocalCluster

        cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                   silence_logs=logging.ERROR)
        cls.client = Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def test_process_pool(self):
        inputs = small_inputs()
        expected = [trimvex.optimise(d, lossless=True) for d in inputs]
        with concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")) as pool:
            results = list(pool.map(functools.partial(trimvex.optimise, lossless=True), inputs))
        self.assertEqual(results, expected)

    def test_client_map_over_the_bench_set_equals_in_process_results(self):
        files = sorted(glob.glob(os.path.join(CORPUS, "bench", "*", "*")))
        self.assertGreater(len(files), 30, "the bench set is missing")
        data = []
        for path in files:
            with open(path, "rb") as f:
                data.append(f.read())
        expected = [trimvex.optimise(d, **QUICK) for d in data]
        futures = self.client.map(trimvex.optimise, data, **QUICK)
        results = self.client.gather(futures)
        for path, got, want in zip(files, results, expected):
            with self.subTest(os.path.basename(path)):
                self.assertIsInstance(got, trimvex.Result)
                self.assertEqual(got, want)
        self.assertTrue(any(r.smaller for r in results))

    def test_dask_bag(self):
        import dask.bag

        inputs = small_inputs()
        expected = [trimvex.optimise(d, lossless=True) for d in inputs]
        bag = dask.bag.from_sequence(inputs, npartitions=2).map(trimvex.optimise, lossless=True)
        self.assertEqual(bag.compute(), expected)  # on the cluster: the Client is the default
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", UserWarning)  # a local scheduler beside the active Client, on purpose
            self.assertEqual(bag.compute(scheduler="processes"), expected)

    def test_file_results_and_errors_travel(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "a.png")
            with open(path, "wb") as f:
                f.write(png_bytes(seed=14))
            local = trimvex.optimise_file(path, lossless=True, dry_run=True)
            remote = self.client.submit(trimvex.optimise_file, path, lossless=True, dry_run=True).result()
            self.assertEqual(remote, local)
            failing = self.client.submit(trimvex.optimise_file, os.path.join(folder, "missing.png"), check=True)
            with self.assertRaises(trimvex.OptimiseError) as caught:
                failing.result()
            self.assertEqual(caught.exception.result.status, 1)

    def test_cluster_run_through_an_existing_client(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = os.path.join(folder, "tree")
            os.makedirs(os.path.join(tree, "sub"))
            originals = {os.path.join(tree, "a.png"): png_bytes(seed=15),
                         os.path.join(tree, "sub", "b.jpg"): jpeg_bytes(seed=16)}
            for path, data in originals.items():
                with open(path, "wb") as f:
                    f.write(data)
            shutil.copy(os.path.join(tree, "a.png"), os.path.join(tree, "sub", "c.Png"))
            ledger = os.path.join(folder, "run.ledger")
            summary = trimvex.cluster.run([tree], client=self.client, lossless=True, ledger=ledger, progress=False)
            self.assertEqual(summary.exit_code, 0)
            self.assertEqual((summary.files, summary.rewritten), (2, 2))
            self.assertEqual([p for p, _ in summary.skipped], [os.path.join(tree, "sub", "c.Png")])
            for path, data in originals.items():
                self.assertLess(os.path.getsize(path), len(data))
            # The caller's client stays open.
            self.assertEqual(self.client.submit(sum, [1, 2]).result(), 3)
            with self.assertRaises(ValueError):
                trimvex.cluster.run([tree], client=self.client, switches=["-q=50"], quality=50)


if __name__ == "__main__":
    unittest.main()
