"""The build backend pip calls (pyproject.toml). setuptools compiles the extension through
setup.py; the wheel, a zip file with a few text records, is written here, since the setuptools
that interpreters carry cannot make one without the separate `wheel` package."""
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

NAME = "morvek"
VERSION = "4.0.0"
SUMMARY = "Read and write morvek's compressed streams (.Z files) as gzip, bz2 and lzma files are read"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE_FILES = ["__init__.py", "__init__.pyi", "py.typed"]


def _tag():
    version = f"{sys.version_info.major}{sys.version_info.minor}"
    interpreter = f"cp{version}" if sys.implementation.name == "cpython" else f"py{version}"
    abi = f"cp{version}{sys.abiflags}" if sys.implementation.name == "cpython" else "none"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return interpreter, abi, platform


def _metadata():
    with open(os.path.join(HERE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {VERSION}\nSummary: {SUMMARY}\n"
            "License: MIT\nRequires-Python: >=3.9\n"
            f"Description-Content-Type: text/markdown\n\n{readme}")


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    interpreter, abi, platform = _tag()
    wheel_name = f"{NAME}-{VERSION}-{interpreter}-{abi}-{platform}.whl"
    jobs = os.environ.get("JOBS") or str(os.cpu_count() or 1)
    with tempfile.TemporaryDirectory() as scratch:
        lib = os.path.join(scratch, "lib")
        subprocess.run([sys.executable, "setup.py", "-q", "build_ext", "--build-lib", lib,
                        "--build-temp", os.path.join(scratch, "temp"), "-j", jobs],
                       cwd=HERE, check=True)
        for name in PACKAGE_FILES:
            shutil.copy(os.path.join(HERE, NAME, name), os.path.join(lib, NAME, name))
        info = f"{NAME}-{VERSION}.dist-info"
        records = {
            f"{info}/METADATA": _metadata().encode(),
            f"{info}/WHEEL": (f"Wheel-Version: 1.0\nGenerator: {NAME} wheel_backend\n"
                              f"Root-Is-Purelib: false\nTag: {interpreter}-{abi}-{platform}\n"
                              ).encode(),
        }
        for folder, _, files in os.walk(lib):
            for name in sorted(files):
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    records[os.path.relpath(path, lib).replace(os.sep, "/")] = f.read()
        lines = []
        for name, data in records.items():
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            lines.append(f"{name},sha256={digest.decode()},{len(data)}\n")
        lines.append(f"{info}/RECORD,,\n")
        records[f"{info}/RECORD"] = "".join(lines).encode()
        with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w",
                             zipfile.ZIP_DEFLATED) as wheel:
            for name, data in records.items():
                wheel.writestr(name, data)
    return wheel_name
