#!/usr/bin/env bash
# Starts a throw-away PostgreSQL server for the tests: initdb into a fresh temporary folder,
# listening on a free loopback port, and writes its address to FOLDER/pg.env (KEY=VALUE lines) for
# the tests to read.
# Run as root, the server runs as the postgres user (a user of our own is made when it is missing).
# The tests' server skips the flushes to disk (fsync=off); --fsync keeps them, as a site's server
# does, for the benchmarks that compare durable writes.
# Usage: scripts/pg-start.sh FOLDER [--fsync]
set -euo pipefail
folder=${1:?usage: pg-start.sh FOLDER [--fsync]}
fsync=off
case "${2:-}" in
    "") ;;
    --fsync) fsync=on ;;
    *) echo "usage: pg-start.sh FOLDER [--fsync]" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=pg-common.sh
. "$here/pg-common.sh"
pg_find_bindir pg-start

# A server left over from an earlier run goes first.
"$here/pg-stop.sh" "$folder" >/dev/null 2>&1 || true
rm -rf "$folder"
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

pg_make_server_folder "$folder" ferro-pg
# The server's settings, for pg-restart.sh to start it again the same way.
echo "fsync=$fsync" >"$folder/server-settings"

data="$server/data"
"${runas[@]}" "$bindir/initdb" -D "$data" -U ferro --auth=trust -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log" 2>&1 || {
    cat "$folder/initdb.log" >&2
    exit 1
}
# One role that must give a password (read from a password file or asked), every other trusted.
cat >"$data/pg_hba.conf" <<HBA
local   all   all                      trust
host    all   ferro_pw   127.0.0.1/32  scram-sha-256
host    all   all        127.0.0.1/32  trust
HBA
if [ ${#runas[@]} -gt 0 ]; then chown "$user" "$data/pg_hba.conf"; fi

started=""
for attempt in 1 2 3 4 5 6 7 8; do
    port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 30000 ))
    if "${runas[@]}" "$bindir/pg_ctl" -D "$data" -l "$server/server.log" -w -t 30 \
        -o "-p $port -k $server -c listen_addresses=127.0.0.1 -c fsync=$fsync -c max_connections=50" start >/dev/null 2>&1; then
        started=$port
        break
    fi
done
if [ -z "$started" ]; then
    echo "pg-start: the server did not start" >&2
    cat "$server/server.log" >&2 || true
    exit 1
fi

psql=("${runas[@]}" "$bindir/../bin/psql" -X -q -h 127.0.0.1 -p "$started" -U ferro -d postgres -v ON_ERROR_STOP=1)
"${psql[@]}" -c "CREATE DATABASE ferrotest" >/dev/null
"${psql[@]}" -c "CREATE ROLE ferro_pw LOGIN PASSWORD 'Secret-4-test'" >/dev/null
"${psql[@]}" -c "GRANT ALL ON DATABASE ferrotest TO ferro_pw" >/dev/null
"${psql[@]}" -d ferrotest -c "GRANT ALL ON SCHEMA public TO ferro_pw" >/dev/null

cat >"$folder/pg.env" <<ENV
FERRO_PG_HOST=127.0.0.1
FERRO_PG_PORT=$started
FERRO_PG_DATABASE=ferrotest
FERRO_PG_USER=ferro
FERRO_PG_PASSWORD_USER=ferro_pw
FERRO_PG_PASSWORD=Secret-4-test
ENV
chmod 644 "$folder/pg.env"
echo "pg-start: server on 127.0.0.1:$started"
