#!/usr/bin/env python3
"""The layering check on a copy of the real tree: clean as it is, and failing for each include
planted against the layering (one at a time).

Usage: check_layering_test.py SOURCE_ROOT
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

# (what is planted, file, its text, a piece of the check's report that must name it)
PLANTED = [
    ("a kind includes another kind", "core/png/planted.cpp",
     '#include "core/jpg/jpeg_driver.h"\n', "core/png/planted.cpp:1: includes core/jpg/jpeg_driver.h"),
    ("a kind includes the engine call above it", "core/apng/planted.cpp",
     '#include "core/call/optimise_image.h"\n', "core/apng/planted.cpp:1: includes core/call"),
    ("the shared engine layer includes a kind", "core/engine/planted.h",
     '#pragma once\n#include "core/png/png_pipeline.h"\n', "core/engine/planted.h:2: includes core/png"),
    ("the per-file layer is included from the platform layer", "core/platform/planted.cpp",
     '#include "core/files/optimise_file.h"\n', "core/platform/planted.cpp:1: includes core/files"),
    ("the encoder core includes the engine", "libs/png_encoder/filters/planted.cpp",
     '#include "core/engine/job.h"\n', "libs/png_encoder/filters/planted.cpp:1: includes core/engine"),
    ("the deflate encoder includes the encoder core", "libs/deflate/planted.cpp",
     '#include "libs/png_encoder/png_encoder.h"\n', "libs/deflate/planted.cpp:1: includes libs/png_encoder"),
    ("the per-file layer includes the front end", "core/files/planted.cpp",
     '#include "frontend/server/session.h"\n', "core/files/planted.cpp:1: includes frontend/server"),
    ("the public header includes the front end", "include/trimvex/planted.h",
     '#pragma once\n#include "frontend/server/json.h"\n', "include/trimvex/planted.h:2: includes frontend"),
    ("the front end includes the engine's insides", "frontend/server/planted.cpp",
     '#include "core/files/prepare_file.h"\n', "frontend/server/planted.cpp:1: includes core/files"),
]

# Two files of the encoder core that include each other.
CIRCLE = {
    "libs/png_encoder/planted_a.h": '#pragma once\n#include "libs/png_encoder/planted_b.h"\n',
    "libs/png_encoder/planted_b.cpp": '#include "libs/png_encoder/planted_a.h"\n',
}


def run_check(script, root):
    return subprocess.run([sys.executable, str(script), str(root)], capture_output=True, text=True)


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    script = source / "scripts" / "check_layering.py"
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        for name, path, text, expected in PLANTED + [("an include circle", None, None, "include circle")]:
            root = pathlib.Path(temp) / "tree"
            if root.exists():
                shutil.rmtree(root)
            for top in ("core", "libs", "include", "frontend"):
                if (source / top).is_dir():
                    shutil.copytree(source / top, root / top)
            clean = run_check(script, root)
            if clean.returncode != 0:
                failures.append(f"the copied tree fails before anything is planted:\n{clean.stdout}")
                break
            planted = {path: text} if path else CIRCLE
            for where, content in planted.items():
                (root / where).write_text(content)
            result = run_check(script, root)
            if result.returncode != 1 or expected not in result.stdout:
                failures.append(f"{name}: exit {result.returncode}, report:\n{result.stdout}{result.stderr}")
            else:
                print(f"caught: {name}")
    for failure in failures:
        print("NOT CAUGHT: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
