"""Builds the extension trimvex._trimvex with the project's CMake build; pyproject.toml holds the
rest of the package's description."""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(trimvex VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Configures a Release tree in the build folder and builds only the extension's target."""

    def build_extension(self, ext):
        tree = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "-S", HERE, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DTRIMVEX_TESTS=OFF",
                        "-DTRIMVEX_PYTHON=ON", "-DPython_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", tree, "--target", "trimvex_python", "-j", jobs], check=True)
        built = glob.glob(os.path.join(tree, "python", "trimvex", "_trimvex*.so"))
        if not built:
            raise RuntimeError("the extension was not built: are pybind11-dev and python3-dev installed?")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(version=project_version(), ext_modules=[Extension("trimvex._trimvex", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
