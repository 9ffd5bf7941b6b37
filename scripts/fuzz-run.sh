#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a scratch copy of its seeds; ctest calls it.
#   fuzz-run.sh TARGET SEEDS WORK SECONDS [libFuzzer options...]
# New inputs go to WORK/corpus, a crash to WORK/artifacts; the repository's seeds stay as they are.
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
shift 4
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
max_len=4096
# A template is read up to its full size and past it; the decoder must see files up to 5,000 bytes.
case "$(basename "$target")" in fuzz_template_file) max_len=5000 ;; esac
exec "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$seeds"
