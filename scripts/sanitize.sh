#!/usr/bin/env bash
# The test suite again, built by clang with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer into build-san/; the fuzz targets run there too, each for a few
# seconds. Any report fails its test. Arguments go to ctest (e.g. -R test_link, -LE fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/clang-build.sh
# Full stacks at each allocation: the toolkit's libraries keep no frame pointers, and a suppression
# can only name a library that its leak's stack shows.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Leaks inside the toolkit, each with its reason; the project's own are fixed, never listed.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build-san --output-on-failure --parallel "$(nproc)" "$@"
