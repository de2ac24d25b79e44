#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset, writes the demonstration run
# and calculates it (rkv --calc). With arguments, runs rkv with them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [[ $# -gt 0 ]]; then
  exec build/release/bin/rkv "$@"
fi
run=build/release/demo-run
rm -rf "$run"
mkdir -p "$run"
build/release/bin/rkvdemo "$run"
exec build/release/bin/rkv --calc "$run" --thirdoct
