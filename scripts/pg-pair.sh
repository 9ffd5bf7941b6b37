#!/usr/bin/env bash
# A throw-away PostgreSQL primary with a streaming standby under synchronous replication, for the
# failover tests: a commit is answered only once the standby has it.
#   scripts/pg-pair.sh start FOLDER          both servers on free loopback ports; FOLDER/pair.env
#                                            names them (FERRO_PG_HOST, FERRO_PG_PRIMARY_PORT,
#                                            FERRO_PG_STANDBY_PORT, FERRO_PG_USER, FERRO_PG_DATABASE)
#   scripts/pg-pair.sh crash-primary FOLDER  the primary stopped at once (immediate: no checkpoint,
#                                            sessions cut), as when its machine fails
#   scripts/pg-pair.sh promote FOLDER        the standby becomes the primary; returns once it takes writes
#   scripts/pg-pair.sh stop FOLDER           both stopped, their files removed
# Run as root, the servers run as the postgres user (as pg-start.sh does).
set -euo pipefail
action=${1:?usage: pg-pair.sh start|crash-primary|promote|stop FOLDER}
folder=${2:?usage: pg-pair.sh start|crash-primary|promote|stop FOLDER}

# shellcheck source=pg-common.sh
. "$(cd "$(dirname "$0")" && pwd)/pg-common.sh"
pg_find_bindir pg-pair

# The servers' files live in a temporary folder their user can reach; FOLDER keeps where it is.
server_folder() {
    local server
    server=$(cat "$folder/server-folder")
    case "$server" in
        */ferro-pgpair.*) echo "$server" ;;
        *) echo "pg-pair: unexpected server folder '$server'" >&2; exit 1 ;;
    esac
}
runas_for() {
    runas=()
    if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %U "$1")" != root ]; then
        runas=(runuser -u "$(stat -c %U "$1")" --)
    fi
}
free_port() {
    local port
    while :; do
        port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 30000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
    done
}

case "$action" in
start)
    [ -f "$folder/server-folder" ] && "$0" stop "$folder" >/dev/null 2>&1 || true
    rm -rf "$folder"
    mkdir -p "$folder"
    folder=$(cd "$folder" && pwd)
    pg_make_server_folder "$folder" ferro-pgpair
    "${runas[@]}" "$bindir/initdb" -D "$server/primary" -U ferro --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
    "${runas[@]}" sh -c "cat >'$server/primary/pg_hba.conf'" <<HBA
local   all          all                 trust
host    all          all   127.0.0.1/32  trust
host    replication  all   127.0.0.1/32  trust
HBA
    primary=$(free_port)
    standby=$(free_port)
    while [ "$standby" = "$primary" ]; do standby=$(free_port); done
    # Synchronous replication is set on the primary's command line only: the standby, once
    # promoted, has no standby of its own to wait for.
    "${runas[@]}" "$bindir/pg_ctl" -D "$server/primary" -l "$server/primary.log" -w -t 30 \
        -o "-p $primary -k $server -c listen_addresses=127.0.0.1 -c max_connections=50 -c wal_level=replica -c max_wal_senders=4 -c synchronous_standby_names=ferrostandby -c synchronous_commit=on" \
        start >/dev/null || { cat "$server/primary.log" >&2; exit 1; }
    "${runas[@]}" "$bindir/pg_basebackup" -h 127.0.0.1 -p "$primary" -U ferro -D "$server/standby" -R -X stream \
        -d "application_name=ferrostandby" >"$folder/basebackup.log" 2>&1 || { cat "$folder/basebackup.log" >&2; exit 1; }
    "${runas[@]}" "$bindir/pg_ctl" -D "$server/standby" -l "$server/standby.log" -w -t 30 \
        -o "-p $standby -k $server -c listen_addresses=127.0.0.1 -c max_connections=50 -c hot_standby=on" \
        start >/dev/null || { cat "$server/standby.log" >&2; exit 1; }
    psql=("${runas[@]}" "$bindir/psql" -X -q -At -h 127.0.0.1 -p "$primary" -U ferro -d postgres -v ON_ERROR_STOP=1)
    # Ready when the primary sees its standby as the synchronous one.
    for _ in $(seq 1 100); do
        state=$("${psql[@]}" -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'ferrostandby'" || true)
        [ "$state" = sync ] && break
        sleep 0.1
    done
    if [ "$state" != sync ]; then
        echo "pg-pair: the standby did not become synchronous" >&2
        cat "$server/standby.log" >&2
        exit 1
    fi
    "${psql[@]}" -c "CREATE DATABASE ferrotest" >/dev/null
    cat >"$folder/pair.env" <<ENV
FERRO_PG_HOST=127.0.0.1
FERRO_PG_PORT=$primary
FERRO_PG_PRIMARY_PORT=$primary
FERRO_PG_STANDBY_PORT=$standby
FERRO_PG_DATABASE=ferrotest
FERRO_PG_USER=ferro
ENV
    chmod 644 "$folder/pair.env"
    echo "pg-pair: primary on 127.0.0.1:$primary, standby on 127.0.0.1:$standby"
    ;;
crash-primary)
    server=$(server_folder)
    runas_for "$server/primary"
    "${runas[@]}" "$bindir/pg_ctl" -D "$server/primary" -m immediate -w -t 30 stop >/dev/null
    ;;
promote)
    server=$(server_folder)
    runas_for "$server/standby"
    "${runas[@]}" "$bindir/pg_ctl" -D "$server/standby" -w -t 30 promote >/dev/null
    ;;
stop)
    [ -f "$folder/server-folder" ] || exit 0
    server=$(server_folder)
    for data in "$server/primary" "$server/standby"; do
        [ -f "$data/postmaster.pid" ] || continue
        runas_for "$data"
        "${runas[@]}" "$bindir/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null 2>&1 || {
            pid=$(head -n 1 "$data/postmaster.pid" 2>/dev/null || true)
            if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; fi
        }
    done
    rm -rf "$server" "$folder"
    echo "pg-pair: stopped"
    ;;
*) echo "usage: pg-pair.sh start|crash-primary|promote|stop FOLDER" >&2; exit 2 ;;
esac
