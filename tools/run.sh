#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset, writes the demonstration run
# and a settings file into build/release, and opens the program's window on the run. Without a
# display (neither DISPLAY nor WAYLAND_DISPLAY) it says so and calculates the run headless
# (rkv --calc). With arguments, runs rkv with them instead (tools/run.sh --calc RUN ...).
# RKV_RUN_SCREENSHOT=FILE (a test aid) saves a picture of the window to FILE and closes it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [[ $# -gt 0 ]]; then
  exec build/release/bin/rkv "$@"
fi
run=build/release/demo-run
settings="$PWD/build/release/rkv2.ini"
rm -rf "$run"
mkdir -p "$run"
build/release/bin/rkvdemo "$run"
cat > "$settings" <<SETTINGS
[RKV]
MasterDictionary=dict/run

[NMPLOT]
NMPlotExecutable=$PWD/build/release/platform/contour/rkvcontour
SETTINGS
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): calculating $run without the window." >&2
  exec build/release/bin/rkv --calc "$run" --thirdoct
fi
window=(build/release/bin/rkv "-i$settings")
if [[ -n "${RKV_RUN_SCREENSHOT:-}" ]]; then
  window+=(--screenshot "$RKV_RUN_SCREENSHOT")
fi
exec "${window[@]}" "$run"
