#!/usr/bin/env bash
# The conversion as the suite (bench/run) measures it, on its own: sqlite3's .import of a
# 1,000,000-line lookup file followed by CREATE INDEX on the key, against `ferrolink setup`
# converting the same file (every field checked, key indexed, durable), then setup converting a
# ten-line file (its peak memory is the one the million lines are held to). The programs run in
# turn within each round, so that one busy moment of the machine does not fall on one of them only;
# each line is one run as /usr/bin/time measures the whole process: wall seconds, CPU seconds (user +
# system) and peak resident memory.
# Usage: bench/convert/against-import.sh ROUNDS FERROLINK [FERROLINK...]
#   each FERROLINK is a built program with Resource.mst beside it (two builds compare before and
#   after); the first one's folder must also hold ulvgen, or give ULVGEN=path.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=$1
shift
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
ulvgen=${ULVGEN:-$(dirname "${programs[0]}")/ulvgen}
[ -x "$ulvgen" ] || { echo "no ulvgen beside ${programs[0]}: build it or give ULVGEN" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is missing (package sqlite3)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same file as the suite's: code, name, quantity, price; comma-delimited, CR LF.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(f"{work}/items.txt", "w", newline="") as items:
    for n in range(1_000_000):
        items.write(f"K{n:07d},Item {n},{n % 1000},{(n % 400) * 0.25:.2f}\r\n")
with open(f"{work}/items.txt") as items, open(f"{work}/ten.txt", "w", newline="") as ten:
    for _ in range(10):
        ten.write(items.readline().rstrip("\r\n") + "\r\n")
PY
"$ulvgen" bench/suite/items.json "$work/items.ulv"
printf 'CREATE TABLE items(Code TEXT, Name TEXT, Qty INTEGER, Price REAL);\n.mode csv\n.import %s items\nCREATE INDEX ix_items_Code ON items(Code);\n' \
    "$work/items.txt" >"$work/import.sql"

timed() {
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null
    awk '{ printf "%6.2f s wall %6.2f s CPU %8.1f MB peak\n", $1, $2 + $3, $4 / 1024 }' "$work/time"
}
setup() {
    local program=$1 file=$2 state="$work/state"
    rm -rf "$state"
    mkdir "$state"
    cp "$(dirname "$program")/Resource.mst" "$state/"
    timed "$program" setup --dir "$state" --template "$work/items.ulv" --convert "1=$file" --stamp no \
        --reading-file "$state/readings.txt" --reading-mode append --slots 100
}

for round in $(seq 1 "$rounds"); do
    rm -f "$work/import.db"
    printf 'round %d  sqlite3 .import + index  ' "$round"
    timed sqlite3 "$work/import.db" <"$work/import.sql"
    for i in "${!programs[@]}"; do
        printf 'round %d  setup, program %d       ' "$round" "$((i + 1))"
        setup "${programs[$i]}" "$work/items.txt"
    done
done
for i in "${!programs[@]}"; do
    printf 'ten lines, program %d          ' "$((i + 1))"
    setup "${programs[$i]}" "$work/ten.txt"
done
