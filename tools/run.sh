#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset and runs the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [[ -x build/release/bin/rkv ]]; then
  exec build/release/bin/rkv "$@"
fi
echo "The program rkv is not built yet: so far the code base holds the database libraries, the acoustic"
echo "path engine and the drawing kernel. Their benchmark programs are in build/release/bin (*_bench);"
echo "their tests run with: bash tools/test.sh"
