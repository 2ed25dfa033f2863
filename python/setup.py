"""Builds the extension _quorvel with CMake, as the target quorvel_python of
the repository's CMakeLists.txt: pip compiles the same library sources as
the CMake build, with the interpreter that runs pip.

    /usr/bin/python3 -m venv --system-site-packages VENV
    VENV/bin/pip install --no-build-isolation ./python

CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default 2).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent.parent


def version() -> str:
    match = re.search(r"project\(Quorvel VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if not match:
        raise RuntimeError(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DQUORVEL_BUILD_TESTS=OFF",
            "-DQUORVEL_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        try:  # pybind11's CMake files from its Python package, when it has them
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except (ImportError, AttributeError):
            pass
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "quorvel_python", "--parallel", jobs],
                       check=True)
        built = next((build / "python" / "quorvel").glob("_quorvel*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


if not (ROOT / "CMakeLists.txt").is_file():
    raise RuntimeError("quorvel builds from a checkout of its repository: ../CMakeLists.txt is missing")

setup(
    version=version(),
    ext_modules=[Extension("quorvel._quorvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
