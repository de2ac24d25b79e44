#!/bin/sh
# Builds the DXF reader fuzz target with clang's libFuzzer and AddressSanitizer, apart from the
# project's build. Usage: tg/fuzz/build.sh [OUTPUT_DIRECTORY]   (default /tmp/tg-fuzz)
# Then run:  OUTPUT_DIRECTORY/dxf_fuzz -max_total_time=120 -max_len=4096 OUTPUT_DIRECTORY/corpus tg/fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tg=$(dirname "$here")
root=$(dirname "$tg")
out=${1:-/tmp/tg-fuzz}
mkdir -p "$out/corpus"
/usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$tg/include" -I"$tg/src" -I"$root/platform/profile/include" \
    "$here/dxf_fuzz.cpp" "$tg"/src/*.cpp "$root"/platform/profile/src/*.cpp \
    -o "$out/dxf_fuzz"
echo "$out/dxf_fuzz"
