# The extension compiles the codec's sources from the repository this folder is part of (lzw/),
# with the C library's interface (include/morvek.h, lzw/c_api.cpp): nothing but a C++ compiler
# and the Python headers is needed.
import glob
import os
import re

from setuptools import Extension, setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def codec_sources():
    """The codec's sources in the order the program's build lists them (the speed of its inner
    loops depends on where the code lands), then any other file of lzw/."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        listed = re.search(r"set\(codec_sources(.*?)\)", f.read(), re.S)
    names = re.findall(r"lzw/[\w/]+\.cpp", listed.group(1)) if listed else []
    every = sorted(os.path.relpath(p, root)
                   for p in glob.glob(os.path.join(root, "lzw", "**", "*.cpp"), recursive=True))
    return [os.path.join(root, n) for n in names + [n for n in every if n not in names]]


if not os.path.exists(os.path.join(root, "include", "morvek.h")):
    raise SystemExit("morvek: the codec's sources (lzw/, include/) are not beside python/; "
                     "build from a clone of the whole repository")

setup(ext_modules=[Extension(
    "morvek._morvek",
    sources=codec_sources()
    + [os.path.join(here, "src", "module.cpp")],
    include_dirs=[root, os.path.join(root, "include")],
    language="c++",
    # As the program's release build compiles the codec, whatever the interpreter was built with.
    extra_compile_args=["-std=c++20", "-O3", "-DNDEBUG", "-fno-wrapv", "-fno-exceptions",
                        "-fno-rtti", "-fvisibility=hidden", "-Wall", "-Wextra", "-Werror"],
)])
