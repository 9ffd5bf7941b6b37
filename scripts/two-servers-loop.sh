#!/usr/bin/env bash
# Runs the two-server test (two `serve` processes on one PostgreSQL table) a number of times in a
# row, 20 by default, and prints how many runs passed. Build first (scripts/build.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
passed=0
for i in $(seq 1 "$runs"); do
    if ctest --test-dir build -R '^test_two_servers$' -V > "build/two-servers-run-$i.log" 2>&1; then
        passed=$((passed + 1))
        echo "run $i: passed"
    else
        echo "run $i: FAILED (build/two-servers-run-$i.log)"
    fi
    grep -h "on two servers" "build/two-servers-run-$i.log" | sed 's/^/    /'
done
echo "$passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
