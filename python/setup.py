# The extension compiles the codec's sources from the repository this folder is part of (lzw/),
# with the C library's interface (include/morvek.h, lzw/c_api.cpp): nothing but a C++ compiler
# and the Python headers is needed.
import glob
import os

from setuptools import Extension, setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
codec = sorted(glob.glob(os.path.join(root, "lzw", "*.cpp")))
if not codec or not os.path.exists(os.path.join(root, "include", "morvek.h")):
    raise SystemExit("morvek: the codec's sources (lzw/, include/) are not beside python/; "
                     "build from a clone of the whole repository")

setup(ext_modules=[Extension(
    "morvek._morvek",
    sources=[os.path.join(here, "src", "module.cpp"), os.path.join(here, "src", "end_verdict.cpp")]
    + codec,
    include_dirs=[root, os.path.join(root, "include"), os.path.join(here, "src")],
    language="c++",
    extra_compile_args=["-std=c++20", "-O2", "-fno-exceptions", "-fno-rtti", "-fvisibility=hidden",
                        "-Wall", "-Wextra", "-Werror"],
)])
