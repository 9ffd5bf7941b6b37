#!/usr/bin/env bash
# Converts a 100,000-line and a 1,000,000-line lookup file (four fields, comma-delimited) side by
# side with the sqlite3 shell's .import of the same file as CSV into a four-column table, then saves
# the converted table as text. Each figure is the best of ROUNDS runs, as /usr/bin/time measures the
# whole process: wall seconds, CPU seconds (user + system) and peak resident memory.
#   convert  the conversion itself: lines read, checked and stored in one transaction, key indexed
#   command  the whole Convert Data command, which also opens the new table in the manager window
#   export   Save As text of the 1,000,000-row table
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
    printf 'CREATE TABLE items(Code TEXT, Name TEXT, Qty INTEGER, Price REAL);\n.mode csv\n.import %s items\n' \
        "$work/$n/items.txt" >"$work/$n/import.sql"
done

# "wall cpu kB" of one run.
timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}
best() { grep . | sort -n | head -n 1; }

declare -A results
for round in $(seq "$rounds"); do
    for n in "${sizes[@]}"; do
        rm -f "$work/$n/import.db"
        results[import$n]+="$(timed sqlite3 "$work/$n/import.db" <"$work/$n/import.sql")"$'\n'
        results[convert$n]+="$(timed "$bench" convert "$work/$n" "$work/$n/items.txt")"$'\n'
        results[command$n]+="$(timed "$bench" command "$work/$n" "$work/$n/items.txt")"$'\n'
    done
    results[export]+="$(timed "$bench" export "$work/1000000" "$work/1000000/out.txt")"$'\n'
done

printf '%-8s %-26s %-26s %-26s %s\n' lines ".import (wall cpu kB)" "convert (wall cpu kB)" "command (wall cpu kB)" \
    "convert speed vs .import (wall, cpu)"
for n in "${sizes[@]}"; do
    read -r iw ic ik < <(printf '%s' "${results[import$n]}" | best)
    read -r cw cc ck < <(printf '%s' "${results[convert$n]}" | best)
    read -r mw mc mk < <(printf '%s' "${results[command$n]}" | best)
    printf '%-8s %-26s %-26s %-26s %s\n' "$n" "$iw $ic $ik" "$cw $cc $ck" "$mw $mc $mk" \
        "$(awk -v a="$iw" -v b="$cw" -v c="$ic" -v d="$cc" 'BEGIN { printf "%.2f, %.2f", a / b, c / d }')"
done
read -r ew ec ek < <(printf '%s' "${results[export]}" | best)
echo "export of 1000000 rows as text: wall $ew s, cpu $ec s, peak $ek kB; $(wc -l <"$work/1000000/out.txt") lines"
