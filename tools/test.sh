#!/usr/bin/env bash
# The test suite: installs what is missing, configures and builds the dev preset (sanitizers on),
# and runs every registered test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" "$@"
