#!/bin/sh
# Builds the card-file reader's fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, apart from the project's build (the reader needs only the standard
# library). Usage: brismer/fuzz/build.sh [OUTPUT_DIRECTORY]   (default /tmp/brismer-fuzz)
# Then run:  OUTPUT_DIRECTORY/brisa_fuzz -max_total_time=600 -timeout=5 -rss_limit_mb=1024 \
#                OUTPUT_DIRECTORY/corpus brismer/fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
module=$(dirname "$here")
out=${1:-/tmp/brismer-fuzz}
mkdir -p "$out/corpus"
/usr/bin/clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$module/include" \
    "$here/brisa_fuzz.cpp" "$module/src/tokenizer.cpp" "$module/src/brisrecords.cpp" "$module/src/brisreader.cpp" \
    -o "$out/brisa_fuzz"
echo "$out/brisa_fuzz"
