#!/usr/bin/env bash
# Converts a 100,000-line and a 1,000,000-line lookup file (four fields, comma-delimited) side by
# side with the sqlite3 shell's .import of the same file as CSV into a four-column table, then saves
# the converted table as text. Reports the best of ROUNDS runs of each, wall time and peak memory
# as /usr/bin/time measures them for the whole process.
# Usage: bench/convert/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bench="$build/bench/bench_convert"
[ -x "$bench" ] || { echo "build the target bench_convert first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (package sqlite3)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(100000 1000000)
for n in "${sizes[@]}"; do
    mkdir -p "$work/$n"
    "$bench" generate "$work/$n/items.txt" "$n"
done

# "seconds kB" of one run.
timed() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
    cat "$work/time"
}
sqlite_import() {
    rm -f "$1/import.db"
    printf 'CREATE TABLE items(Code TEXT, Name TEXT, Qty INTEGER, Price REAL);\n.mode csv\n.import %s items\n' \
        "$1/items.txt" | sqlite3 "$1/import.db"
}
min() { awk 'NR == 1 || $1 < m { m = $1; k = $2 } END { print m, k }'; }

declare -A ours theirs export
for round in $(seq "$rounds"); do
    for n in "${sizes[@]}"; do
        theirs[$n]+="$(timed sqlite_import "$work/$n")"$'\n'
        ours[$n]+="$(timed "$bench" convert "$work/$n" "$work/$n/items.txt")"$'\n'
    done
    export[1000000]+="$(timed "$bench" export "$work/1000000" "$work/1000000/out.txt")"$'\n'
done

printf '%-9s %-22s %-22s %s\n' lines "sqlite3 .import (s, kB)" "conversion (s, kB)" "speed vs .import"
for n in "${sizes[@]}"; do
    read -r ts tk < <(printf '%s' "${theirs[$n]}" | grep . | min)
    read -r os ok < <(printf '%s' "${ours[$n]}" | grep . | min)
    printf '%-9s %-22s %-22s %s\n' "$n" "$ts $tk" "$os $ok" "$(awk -v t="$ts" -v o="$os" 'BEGIN { printf "%.2f", t / o }')"
done
read -r es ek < <(printf '%s' "${export[1000000]}" | grep . | min)
echo "text export of 1000000 lines: $es s, $ek kB peak"
wc -l < "$work/1000000/out.txt" | awk '{ print "lines written: " $1 }'
