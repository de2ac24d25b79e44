#!/bin/sh
# Builds the DXF reader fuzz target with clang's libFuzzer and AddressSanitizer, apart from the
# project's build. Usage: tg/fuzz/build.sh [OUTPUT_DIRECTORY]   (default /tmp/tg-fuzz)
# Then run:  OUTPUT_DIRECTORY/dxf_fuzz -max_total_time=120 -timeout=10 -max_len=4096 OUTPUT_DIRECTORY/corpus tg/fuzz/seeds
# with QT_QPA_PLATFORM=offscreen; TG_FUZZ_FONT=build/dev/bin/txt.dsc lets it draw texts as well.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tg=$(dirname "$here")
root=$(dirname "$tg")
out=${1:-/tmp/tg-fuzz}
mkdir -p "$out/corpus"
# The kernel draws through the device-context stand-in, which is built on Qt 6.
qt_cflags=$(pkg-config --cflags Qt6Widgets Qt6PrintSupport 2>/dev/null || pkg-config --cflags Qt6Widgets)
qt_libs=$(pkg-config --libs Qt6Widgets Qt6PrintSupport 2>/dev/null || pkg-config --libs Qt6Widgets)
/usr/bin/clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$tg/include" -I"$tg/src" -I"$root/platform/profile/include" -I"$root/platform/gdi/include" \
    $qt_cflags \
    "$here/dxf_fuzz.cpp" "$tg"/src/*.cpp "$root"/platform/profile/src/*.cpp "$root"/platform/gdi/src/*.cpp \
    $qt_libs -o "$out/dxf_fuzz"
echo "$out/dxf_fuzz"
