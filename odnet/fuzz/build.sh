#!/bin/sh
# Builds the pipe fuzz target with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# apart from the project's build: the database libraries are configured with clang in a build directory
# of their own, then the driver is linked against them. Usage: odnet/fuzz/build.sh [OUTPUT_DIRECTORY]
# (default /tmp/odnet-fuzz). Then run:
#   OUTPUT_DIRECTORY/pipe_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 OUTPUT_DIRECTORY/corpus OUTPUT_DIRECTORY/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
out=${1:-/tmp/odnet-fuzz}
libs=${FUZZ_LIBRARY_BUILD:-$out/libs}
mkdir -p "$out/corpus" "$out/seeds"
. "$root/odnet/fuzz/libraries.sh"
fuzz_build_libraries odnet
/usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/odbasics/include" -I"$root/odsys/include" -I"$root/odnet/include" \
    -I"$libs/odbasics/include" -I"$libs/odsys/include" -I"$libs/odnet/include" \
    "$here/pipe_fuzz.cpp" -L"$libs/bin" -lodnet -lodsys -lodbasics -Wl,-rpath,"$libs/bin" -lpthread \
    -o "$out/pipe_fuzz"
/usr/bin/python3 "$here/make_pipe_seeds.py" "$out/seeds"
echo "$out/pipe_fuzz"
