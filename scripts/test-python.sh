#!/usr/bin/env bash
# Builds the Python package into a fresh virtual environment of Debian's Python
# (build-python/venv) the way the README tells users to, and runs its tests.
#
# Usage: scripts/test-python.sh [pytest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=$root/build-python/venv
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
cd "$root"
"$venv/bin/pip" install --no-build-isolation --no-index --quiet ./python
# Run from outside the source tree, so that the installed package is the one imported.
cd "$root/tests/python"
"$venv/bin/python" -m pytest -q -p no:cacheprovider "$@" .
