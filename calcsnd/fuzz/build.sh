#!/bin/sh
# Builds the grid file fuzz target with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# apart from the project's build, and writes its seed files. Usage: calcsnd/fuzz/build.sh [OUTPUT_DIRECTORY]
# (default /tmp/calcsnd-fuzz). Then run:
#   OUTPUT_DIRECTORY/grid_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 OUTPUT_DIRECTORY/corpus OUTPUT_DIRECTORY/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
calcsnd=$(dirname "$here")
root=$(dirname "$calcsnd")
out=${1:-/tmp/calcsnd-fuzz}
mkdir -p "$out/corpus" "$out/seeds"
flags="-std=c++20 -g -O1 -I$calcsnd/include -I$root/platform/contour/include"
readers="$calcsnd/src/gridreader.cpp $calcsnd/src/gridwriter.cpp"
/usr/bin/clang++ $flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$here/grid_fuzz.cpp" $readers "$root/platform/contour/src/contourgrid.cpp" \
    "$root/platform/contour/src/contourtracer.cpp" -o "$out/grid_fuzz"
/usr/bin/clang++ $flags "$here/make_grid_seeds.cpp" $readers -o "$out/make_grid_seeds"
"$out/make_grid_seeds" "$out/seeds"
echo "$out/grid_fuzz"
