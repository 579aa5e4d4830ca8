#!/usr/bin/env bash
# The Python module's tests: a fresh virtual environment of the python3 first on PATH (or of
# MORVEK_PYTHON), the module built and installed into it by pip from python/ with no network, and
# the unittest suite run against the built program.
# Arguments: the folder for the environment (made afresh), the built program.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ENVIRONMENT_FOLDER MORVEK_BINARY" >&2; exit 2; }
environment=$1 binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
python=${MORVEK_PYTHON:-python3}
"$python" -c 'import sys; print("interpreter:", sys.executable, sys.version.split()[0])'
rm -rf "$environment"
"$python" -m venv "$environment"
JOBS=${JOBS:-4} "$environment/bin/pip" install -q --no-index --no-build-isolation "$here/.."
cd "$here"
MORVEK_BINARY=$binary "$environment/bin/python" -m unittest discover -v -s "$here" -p 'test_*.py'
