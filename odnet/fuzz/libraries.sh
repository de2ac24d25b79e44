# Sourced by the fuzz build scripts of the database libraries (odnet/fuzz, odcore/fuzz): configures the
# code base with clang, coverage instrumentation for libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own and builds the named targets there.
# Expects root (the source tree) and libs (the build directory) to be set.
fuzz_build_libraries() {
    if [ ! -f "$libs/build.ninja" ]; then
        CC=/usr/bin/clang CXX=/usr/bin/clang++ cmake -S "$root" -B "$libs" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz \
            -DCMAKE_CXX_FLAGS_FUZZ="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
            -DCMAKE_C_FLAGS_FUZZ="-O1 -g -fsanitize=fuzzer-no-link,address,undefined" \
            -DCMAKE_SHARED_LINKER_FLAGS_FUZZ="-fsanitize=address,undefined" \
            -DRKV_BUILD_TESTS=OFF -DRKV_BUILD_BENCHMARKS=OFF
    fi
    cmake --build "$libs" --target "$@"
}
