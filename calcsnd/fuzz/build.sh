#!/bin/sh
# Builds the grid file fuzz target (and, with CONTOUR_IMPORT=1, the contour importer's) with clang's
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, apart from the project's build, and writes
# its seed files. Usage: calcsnd/fuzz/build.sh [OUTPUT_DIRECTORY]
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

# The contour importer's target needs the drawing kernel, the application services and the database
# libraries; it is built when CONTOUR_IMPORT=1, over the clang build of odnet/fuzz/libraries.sh
# (FUZZ_LIBRARY_BUILD, default OUTPUT_DIRECTORY/libs). Then run, with QT_QPA_PLATFORM=offscreen:
#   OUTPUT_DIRECTORY/contour_import_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 OUTPUT_DIRECTORY/import-corpus OUTPUT_DIRECTORY/import-seeds
if [ "${CONTOUR_IMPORT:-0}" = 1 ]; then
    libs=${FUZZ_LIBRARY_BUILD:-$out/libs}
    . "$root/odnet/fuzz/libraries.sh"
    fuzz_build_libraries odcore appsvc nobject tg gdi profile
    includes=""
    for module in odbasics odsys odintl odtypes odstore odcore tg appsvc calcsnd nobject platform/profile platform/gdi; do
        includes="$includes -I$root/$module/include -I$libs/$module/include"
    done
    qt_cflags=$(pkg-config --cflags Qt6Widgets Qt6PrintSupport)
    qt_libs=$(pkg-config --libs Qt6Widgets Qt6PrintSupport)
    /usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        $includes -I"$root/tg/fuzz" $qt_cflags "$here/contour_import_fuzz.cpp" "$calcsnd/src/contourdxf.cpp" \
        "$calcsnd/src/polywrap.cpp" "$calcsnd/src/calchelpers.cpp" "$calcsnd/src/iterators.cpp" $readers \
        "$libs/lib/libappsvc.a" "$libs/lib/libnobject.a" "$libs/lib/libappsvc.a" "$libs/lib/libtg.a" \
        "$libs/lib/libgdi.a" "$libs/lib/libprofile.a" -L"$libs/bin" -lodcore -lodstore -lodtypes -lodintl \
        -lodsys -lodbasics -Wl,-rpath,"$libs/bin" $qt_libs -lpthread -o "$out/contour_import_fuzz"
    mkdir -p "$out/import-corpus" "$out/import-seeds"
    cp "$here/seeds/"* "$calcsnd/tests/data/ezdxf_contours.dxf" "$out/import-seeds/"
    echo "$out/contour_import_fuzz"
fi
