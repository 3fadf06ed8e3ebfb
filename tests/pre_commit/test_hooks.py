"""The repository's hooks through Debian's pre-commit, offline: a temporary repository with the
README's lines in its .pre-commit-config.yaml, the hooks taken from a local clone of a repository
that holds this checkout's .pre-commit-hooks.yaml, and the built trimvex on PATH.

Run with TRIMVEX_BINARY, TRIMVEX_SOURCE_DIR and TRIMVEX_CORPUS_DIR set (CTest does).
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image

BINARY = os.environ["TRIMVEX_BINARY"]
SOURCE = os.environ["TRIMVEX_SOURCE_DIR"]
CORPUS = os.environ["TRIMVEX_CORPUS_DIR"]

UNOPTIMISED_PNG = "png/suite/basn2c08.png"
UNOPTIMISED_JPEG = "jpeg/edge/hopper.jpg"

# What would show that a run ended by a crash and not by a verdict.
CRASH_SIGNS = ("AddressSanitizer", "UndefinedBehaviorSanitizer", "runtime error", "Traceback", "Segmentation",
               "core dumped", "Aborted")


def readme_config():
    """The lines the README tells a user to put into .pre-commit-config.yaml."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index("    repos:")
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).strip() + "\n"


def pixels(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGBA").tobytes()


class Hooks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="trimvex-hooks-")
        self.addCleanup(shutil.rmtree, self.folder)
        home = os.path.join(self.folder, "home")
        tools = os.path.join(self.folder, "bin")
        os.makedirs(home)
        os.makedirs(tools)
        os.symlink(BINARY, os.path.join(tools, "trimvex"))
        # Nothing of the machine's own git or pre-commit set-up (a global hooksPath, say) may take part.
        self.env = dict(os.environ, HOME=home, PATH=tools + os.pathsep + os.environ["PATH"],
                        PRE_COMMIT_HOME=os.path.join(self.folder, "cache"), GIT_CONFIG_NOSYSTEM="1",
                        GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org", GIT_COMMITTER_NAME="t",
                        GIT_COMMITTER_EMAIL="t@example.org")
        self.env.pop("GIT_DIR", None)
        self.env.pop("GIT_WORK_TREE", None)
        # The hooks' repository: this checkout's hook definitions, committed.
        hooks = os.path.join(self.folder, "hooks")
        os.makedirs(hooks)
        shutil.copy(os.path.join(SOURCE, ".pre-commit-hooks.yaml"), hooks)
        self.git(hooks, "init", "-q")
        self.git(hooks, "add", ".pre-commit-hooks.yaml")
        self.git(hooks, "commit", "-q", "-m", "hooks")
        self.hooks, self.rev = hooks, self.git(hooks, "rev-parse", "HEAD").stdout.strip()
        self.repo = os.path.join(self.folder, "repo")
        os.makedirs(self.repo)
        self.git(self.repo, "init", "-q")

    def git(self, where, *args, check=True):
        return subprocess.run(["git", *args], cwd=where, env=self.env, capture_output=True, text=True, check=check)

    def use_config(self, hook_id="trimvex"):
        config = readme_config()
        config = re.sub(r"(?m)^(\s*-?\s*repo:).*$", r"\1 " + self.hooks, config, count=1)
        config = re.sub(r"(?m)^(\s*rev:).*$", r"\1 " + self.rev, config, count=1)
        config = re.sub(r"(?m)^(\s*- id:) trimvex\b.*$", r"\1 " + hook_id, config, count=1)
        with open(os.path.join(self.repo, ".pre-commit-config.yaml"), "w", encoding="utf-8") as f:
            f.write(config)
        self.git(self.repo, "add", ".pre-commit-config.yaml")
        self.git(self.repo, "commit", "-q", "--no-verify", "-m", "config")
        installed = subprocess.run(["pre-commit", "install"], cwd=self.repo, env=self.env, capture_output=True,
                                   text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

    def add(self, name, relative=None, data=None):
        path = os.path.join(self.repo, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if relative:
            shutil.copy(os.path.join(CORPUS, relative), path)
        else:
            with open(path, "wb") as f:
                f.write(data)
        os.chmod(path, 0o644)
        self.git(self.repo, "add", "--", name)
        return path

    def commit(self, message):
        """The commit as a user makes it: git runs the installed hook."""
        head = self.git(self.repo, "rev-parse", "HEAD").stdout.strip()
        r = self.git(self.repo, "commit", "-m", message, check=False)
        output = r.stdout + r.stderr
        for sign in CRASH_SIGNS:
            self.assertNotIn(sign, output)
        committed = self.git(self.repo, "rev-parse", "HEAD").stdout.strip() != head
        self.assertEqual(committed, r.returncode == 0, output)
        return r.returncode, output

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_unoptimised_files_are_rewritten_losslessly_and_the_retried_commit_passes(self):
        self.use_config()
        # A name that would be a switch if it stood before the hook's "--".
        names = {"a.png": UNOPTIMISED_PNG, "photos/b.JPG": UNOPTIMISED_JPEG, "-q=50.png": UNOPTIMISED_PNG}
        paths = {name: self.add(name, relative) for name, relative in names.items()}
        before = {name: self.read(p) for name, p in paths.items()}
        seen = {name: pixels(p) for name, p in paths.items()}

        code, output = self.commit("images")
        self.assertNotEqual(code, 0)
        self.assertIn("files were modified by this hook", output)
        for name, path in paths.items():
            with self.subTest(name):
                after = self.read(path)
                self.assertLess(len(after), len(before[name]))
                self.assertEqual(pixels(path), seen[name])
                self.assertIn("%s: %d -> %d bytes, saved" % (name, len(before[name]), len(after)), output)

        self.git(self.repo, "add", "--", *paths)
        code, output = self.commit("images, optimised")
        self.assertEqual(code, 0, output)
        self.assertIn("Passed", output)
        for name, path in paths.items():
            stored = subprocess.run(["git", "show", "HEAD:./" + name], cwd=self.repo, env=self.env,
                                    capture_output=True, check=True).stdout
            self.assertEqual(stored, self.read(path), name)

    def test_an_already_optimised_file_passes_untouched(self):
        self.use_config()
        path = os.path.join(self.folder, "optimised.png")
        shutil.copy(os.path.join(CORPUS, UNOPTIMISED_PNG), path)
        os.chmod(path, 0o644)
        self.assertEqual(subprocess.run([BINARY, "-lossless", path]).returncode, 0)
        staged = self.add("optimised.png", data=self.read(path))
        stamp = os.stat(staged).st_mtime_ns
        code, output = self.commit("optimised image")
        self.assertEqual(code, 0, output)
        self.assertEqual(self.read(staged), self.read(path))
        self.assertEqual(os.stat(staged).st_mtime_ns, stamp)

    def test_a_file_that_is_not_an_image_fails_the_hook_with_its_reason_and_the_rest_is_done(self):
        self.use_config()
        text = b"<html>a download that went wrong, saved under an image's name</html>\n"
        bad = self.add("logo.png", data=text)
        good = self.add("a.png", UNOPTIMISED_PNG)
        before = self.read(good)
        code, output = self.commit("a bad image")
        self.assertNotEqual(code, 0)
        self.assertIn("logo.png: failed: not a PNG, JPEG or WebP file", output)
        self.assertIn("exit code: 1", output)
        self.assertEqual(self.read(bad), text)
        self.assertLess(len(self.read(good)), len(before))
        # Once the file is fixed (here: left out of the commit), the commit goes through.
        self.git(self.repo, "rm", "-q", "--cached", "--", "logo.png")
        self.git(self.repo, "add", "--", "a.png")
        code, output = self.commit("the good image")
        self.assertEqual(code, 0, output)

    def test_the_check_hook_names_what_would_shrink_and_touches_nothing(self):
        self.use_config("trimvex-check")
        path = self.add("a.png", UNOPTIMISED_PNG)
        before = self.read(path)
        code, output = self.commit("unoptimised")
        self.assertNotEqual(code, 0)
        self.assertIn("exit code: 4", output)
        self.assertRegex(output, r"a\.png: %d -> \d+ bytes, would save [0-9.]+%% \(over the threshold\)" % len(before))
        self.assertEqual(self.read(path), before)
        subprocess.run([BINARY, "-lossless", path], check=True)
        self.git(self.repo, "add", "--", "a.png")
        code, output = self.commit("optimised")
        self.assertEqual(code, 0, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
