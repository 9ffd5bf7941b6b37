#!/usr/bin/env bash
# Builds the fuzz targets (clang build in build-san/) and runs each of them.
#   scripts/fuzz.sh                 each target for 5 seconds, as ./test does
#   scripts/fuzz.sh SECONDS [NAME]  each target (or only fuzz_NAME) for SECONDS, e.g. 3600 for a
#                                   long run; new inputs and crashes under build-san/fuzz/scratch/
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-5}
only=${2:-}
scripts/clang-build.sh fuzz_all
if [ "$seconds" = 5 ] && [ -z "$only" ]; then
    ctest --test-dir build-san --output-on-failure -L fuzz
    exit
fi
status=0
for target in build-san/fuzz/fuzz_*; do
    name=$(basename "$target"); name=${name#fuzz_}
    [ -n "$only" ] && [ "$only" != "$name" ] && continue
    echo "== fuzz_$name for ${seconds}s"
    QT_QPA_PLATFORM=offscreen scripts/fuzz-run.sh "$target" "tests/fuzz/corpus/$name" \
        "build-san/fuzz/scratch/$name" "$seconds" || status=1
done
exit $status
