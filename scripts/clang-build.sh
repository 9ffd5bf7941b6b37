#!/usr/bin/env bash
# Configures (once) the clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage into build-san/, and builds the given targets in it (everything by default).
# The sanitizer pass of the test suite (scripts/sanitize.sh) and the fuzz targets
# (scripts/fuzz.sh) share it, so the project compiles once for both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --sanitize
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f build-san/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-san "${generator[@]}" "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERRO_FUZZ=ON \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build-san --parallel "$(nproc)" "${targets[@]}"
