"""The module as Python expects it packaged: cmake --install puts it where Debian's python3 looks,
pip installs it offline into a venv, it carries type stubs, py.typed and the MIT licence, and the
Debian package holds it and a copyright file."""
import ast
import glob
import inspect
import os
import subprocess
import sys
import tempfile
import unittest

import trimvex
import trimvex.cluster
from fixtures import SOURCE, png_bytes

RELEASE = os.path.join(SOURCE, "build", "release")
PACKAGE = os.path.join(SOURCE, "python", "trimvex")
# Every module, stub and marker of the package and of its subpackages (paths inside the package),
# and the ones named here in any case.
PACKAGE_FILES = sorted({os.path.relpath(os.path.join(folder, name), PACKAGE)
                        for folder, _, names in os.walk(PACKAGE) for name in names
                        if name.endswith((".py", ".pyi")) or name == "py.typed"}
                       | {"__init__.py", "__init__.pyi", "_trimvex.pyi", "py.typed", "cluster/__init__.py",
                          "cluster/__init__.pyi", "cluster/__main__.py"})
CHECK_IMPORT = ("import sys, trimvex; r = trimvex.optimise(sys.stdin.buffer.read(), lossless=True); "
                "print(trimvex.__file__); print(r.outcome)")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(extra)
    return env


class Packaging(unittest.TestCase):
    def check_module_runs(self, python, env, where):
        """Imports trimvex from a folder without the source, runs it, and returns where it came from."""
        with tempfile.TemporaryDirectory() as cwd:
            done = subprocess.run([python, "-c", CHECK_IMPORT], input=png_bytes(), capture_output=True, env=env,
                                  cwd=cwd, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        module, outcome = done.stdout.decode().split()
        self.assertTrue(module.startswith(where), module)
        self.assertEqual(outcome, "rewritten")
        return module

    def test_cmake_install_follows_debians_layout(self):
        version = "python%d.%d" % sys.version_info[:2]
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", RELEASE, "--prefix", prefix], check=True, capture_output=True)
            site = os.path.join(prefix, "lib", version, "dist-packages")
            for name in PACKAGE_FILES:
                self.assertTrue(os.path.exists(os.path.join(site, "trimvex", name)), name)
            self.assertTrue(glob.glob(os.path.join(site, "trimvex", "_trimvex*.so")))
            self.assertTrue(os.path.exists(os.path.join(prefix, "share", "doc", "trimvex", "copyright")))
            self.check_module_runs("/usr/bin/python3", clean_env(PYTHONPATH=site), site)
        # The prefix /usr (the Debian package) is the one folder every python3 version reads.
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["cmake", "--install", RELEASE, "--prefix", "/usr"], check=True, capture_output=True,
                           env=clean_env(DESTDIR=root))
            self.assertTrue(os.path.exists(os.path.join(root, "usr", "lib", "python3", "dist-packages", "trimvex",
                                                        "__init__.py")))
        # Debian's python3 reads the folders the two layouts use.
        paths = subprocess.run(["/usr/bin/python3", "-c", "import sys; print('\\n'.join(sys.path))"],
                               capture_output=True, text=True, env=clean_env(), check=True).stdout.split()
        self.assertIn("/usr/lib/python3/dist-packages", paths)
        self.assertIn("/usr/local/lib/%s/dist-packages" % version, paths)

    def test_pip_installs_offline_into_a_venv(self):
        with tempfile.TemporaryDirectory() as folder:
            venv = os.path.join(folder, "venv")
            subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv], check=True)
            pip = subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-build-isolation", "--no-index",
                                  SOURCE], capture_output=True, text=True, env=clean_env(), timeout=3000)
            self.assertEqual(pip.returncode, 0, pip.stdout[-3000:] + pip.stderr[-3000:])
            python = os.path.join(venv, "bin", "python")
            module = self.check_module_runs(python, clean_env(), venv)
            installed = os.path.dirname(module)
            for name in PACKAGE_FILES:
                self.assertTrue(os.path.exists(os.path.join(installed, name)), name)
            metadata = subprocess.run(
                [python, "-c", "import importlib.metadata as m; d = m.metadata('trimvex'); "
                               "print(d['License']); print(d['Version']); "
                               "print(any(f.name == 'LICENSE' for f in m.files('trimvex')))"],
                capture_output=True, text=True, env=clean_env(), cwd=folder, check=True).stdout.split()
            self.assertEqual(metadata, ["MIT", trimvex.__version__, "True"])

    def test_stubs_list_every_keyword_of_the_calls(self):
        here = os.path.dirname(trimvex.__file__)

        def stub_keywords(stub, name):
            with open(os.path.join(here, stub), encoding="utf-8") as f:
                tree = ast.parse(f.read())
            for node in tree.body:
                if isinstance(node, ast.FunctionDef) and node.name == name:
                    return [a.arg for a in node.args.args + node.args.kwonlyargs]
            self.fail("%s has no %s" % (stub, name))

        for stub, function in (("__init__.pyi", trimvex.optimise), ("__init__.pyi", trimvex.optimise_file),
                               ("cluster/__init__.pyi", trimvex.cluster.run)):
            with self.subTest(function.__name__):
                self.assertEqual(sorted(stub_keywords(stub, function.__name__)),
                                 sorted(inspect.signature(function).parameters))

    def test_debian_package_holds_the_module_and_the_copyright(self):
        with tempfile.TemporaryDirectory() as out:
            cpack = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                                    os.path.join(RELEASE, "CPackConfig.cmake")], capture_output=True, text=True)
            self.assertEqual(cpack.returncode, 0, cpack.stdout + cpack.stderr)
            deb = glob.glob(os.path.join(out, "*.deb"))[0]
            contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
            self.assertIn("./usr/share/doc/trimvex/copyright", contents)
            for name in PACKAGE_FILES:
                self.assertIn("./usr/lib/python3/dist-packages/trimvex/" + name, contents)
            self.assertRegex(contents, r"\./usr/lib/python3/dist-packages/trimvex/_trimvex\.cpython-[^ ]*\.so")
        with open(os.path.join(SOURCE, "packaging", "copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                                  "copyright-format/1.0/"))
        self.assertIn("License: MIT", copyright_text)
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            self.assertEqual(f.readline().strip(), "MIT License")


if __name__ == "__main__":
    unittest.main()
