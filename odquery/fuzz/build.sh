#!/bin/sh
# Builds the query-text fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, apart from the project's build: the database libraries and odquery
# are configured with clang in a build directory of their own (FUZZ_LIBRARY_BUILD, which may be
# shared with the other modules' fuzz builds), then the driver is linked against them.
# Usage: odquery/fuzz/build.sh [OUTPUT_DIRECTORY] (default /tmp/odquery-fuzz). Then run:
#   OUTPUT_DIRECTORY/parse_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 \
#       OUTPUT_DIRECTORY/corpus odquery/fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
out=${1:-/tmp/odquery-fuzz}
libs=${FUZZ_LIBRARY_BUILD:-$out/libs}
mkdir -p "$out/corpus"
. "$root/odnet/fuzz/libraries.sh"
fuzz_build_libraries odquery
includes=""
for module in odbasics odsys odintl odtypes odstore odcore odquery; do
    includes="$includes -I$root/$module/include -I$libs/$module/include"
done
/usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    $includes "$here/parse_fuzz.cpp" -L"$libs/bin" -lodquery -lodcore -lodstore -lodtypes -lodintl \
    -lodsys -lodbasics -Wl,-rpath,"$libs/bin" -lpthread -o "$out/parse_fuzz"
echo "$out/parse_fuzz"
