#!/usr/bin/env bash
# The test suite: installs what is missing, configures and builds the dev preset (sanitizers on),
# and runs every registered test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
# One compiler cache for every checkout on the machine: paths under the checkout are hashed
# relative to it, so a fresh clone in another folder still hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake --preset dev
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" "$@"
