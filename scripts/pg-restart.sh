#!/usr/bin/env bash
# Stops or starts again the test server that pg-start.sh started for FOLDER, on the same port and
# with the same data, as a database server restarted in the middle of a shift.
# Usage: scripts/pg-restart.sh FOLDER stop|start
set -euo pipefail
folder=${1:?usage: pg-restart.sh FOLDER stop|start}
action=${2:?usage: pg-restart.sh FOLDER stop|start}
server=$(cat "$folder/server-folder")
case "$server" in
    */ferro-pg.*) ;;
    *) echo "pg-restart: unexpected server folder '$server'" >&2; exit 1 ;;
esac
port=$(sed -n 's/^FERRO_PG_PORT=//p' "$folder/pg.env")
fsync=$(sed -n 's/^fsync=//p' "$folder/server-settings" 2>/dev/null || true)
[ "$fsync" = on ] || fsync=off
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
owner=$(stat -c %U "$server/data")
runas=()
if [ "$(id -u)" -eq 0 ] && [ "$owner" != "root" ]; then
    runas=(runuser -u "$owner" --)
fi
case "$action" in
    # Fast: the sessions are ended at once, as when the server's machine shuts down.
    stop) "${runas[@]}" "$bindir/pg_ctl" -D "$server/data" -m fast -w -t 30 stop >/dev/null ;;
    start) "${runas[@]}" "$bindir/pg_ctl" -D "$server/data" -l "$server/server.log" -w -t 30 \
        -o "-p $port -k $server -c listen_addresses=127.0.0.1 -c fsync=$fsync -c max_connections=50" start >/dev/null ;;
    *) echo "pg-restart: stop or start, not '$action'" >&2; exit 1 ;;
esac
