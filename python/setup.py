# Builds the extension module from the library's own C++ sources in this repository
# (codec/, capi/, support/heap.cpp), on the stable ABI: nothing needs to be built or
# installed beforehand.
import glob
import os

from setuptools import Extension, setup

try:
    from wheel.bdist_wheel import bdist_wheel

    class StableAbiWheel(bdist_wheel):
        def finalize_options(self):
            self.py_limited_api = "cp37"
            super().finalize_options()

    commands = {"bdist_wheel": StableAbiWheel}
except ImportError:
    commands = {}

# setuptools takes source paths relative to this folder only.
here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)
root = ".."


def library_sources():
    sources = sorted(glob.glob(os.path.join(root, "codec", "*.cpp")))
    sources += sorted(glob.glob(os.path.join(root, "capi", "*.cpp")))
    sources.append(os.path.join(root, "support", "heap.cpp"))
    missing = [s for s in sources if not os.path.exists(s)]
    if not sources or missing or not os.path.exists(os.path.join(root, "include", "drelvan", "drelvan.h")):
        raise SystemExit("drelvan: the library's sources are not beside this folder (%s)" % os.path.abspath(root))
    return sources


native = Extension(
    "drelvan._drelvan",
    sources=["src/drelvan/_drelvan.cpp"] + library_sources(),
    include_dirs=[root, os.path.join(root, "include")],
    define_macros=[("Py_LIMITED_API", "0x03070000")],
    extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden"],
    language="c++",
    py_limited_api=True,
)

setup(package_dir={"": "src"}, packages=["drelvan"], ext_modules=[native], cmdclass=commands)
