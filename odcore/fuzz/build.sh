#!/bin/sh
# Builds the query and message fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# apart from the project's build: the database libraries are configured with clang in a build directory
# of their own (FUZZ_LIBRARY_BUILD, shared with odnet/fuzz/build.sh when both point at one directory),
# then the driver is linked against them. Usage: odcore/fuzz/build.sh [OUTPUT_DIRECTORY]
# (default /tmp/odcore-fuzz). Then run:
#   OUTPUT_DIRECTORY/query_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 OUTPUT_DIRECTORY/corpus OUTPUT_DIRECTORY/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
out=${1:-/tmp/odcore-fuzz}
libs=${FUZZ_LIBRARY_BUILD:-$out/libs}
mkdir -p "$out/corpus" "$out/seeds" "$out/message-corpus"
. "$root/odnet/fuzz/libraries.sh"
fuzz_build_libraries odcore
includes=""
for module in odbasics odsys odintl odtypes odstore odcore; do
    includes="$includes -I$root/$module/include -I$libs/$module/include"
done
for target in query_fuzz message_fuzz; do
    /usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        $includes "$here/$target.cpp" -L"$libs/bin" -lodcore -lodstore -lodtypes -lodintl -lodsys -lodbasics \
        -Wl,-rpath,"$libs/bin" -lpthread -o "$out/$target"
done
# The seeds are written by the target itself, from queries made with the query interface.
QUERY_FUZZ_SEEDS="$out/seeds" "$out/query_fuzz" -runs=0 "$out/seeds" >/dev/null 2>&1 || true
echo "$out/query_fuzz" "$out/message_fuzz"
