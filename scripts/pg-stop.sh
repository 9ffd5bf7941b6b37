#!/usr/bin/env bash
# Stops the test server that pg-start.sh started for FOLDER and removes its files.
# Usage: scripts/pg-stop.sh FOLDER
set -euo pipefail
folder=${1:?usage: pg-stop.sh FOLDER}
[ -f "$folder/server-folder" ] || exit 0
server=$(cat "$folder/server-folder")
case "$server" in
    */ferro-pg.*) ;;
    *) echo "pg-stop: unexpected server folder '$server'" >&2; exit 1 ;;
esac
if [ -f "$server/data/postmaster.pid" ]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    owner=$(stat -c %U "$server/data")
    runas=()
    if [ "$(id -u)" -eq 0 ] && [ "$owner" != "root" ]; then
        runas=(runuser -u "$owner" --)
    fi
    "${runas[@]}" "$bindir/pg_ctl" -D "$server/data" -m fast -w -t 30 stop >/dev/null 2>&1 || {
        pid=$(head -n 1 "$server/data/postmaster.pid" 2>/dev/null || true)
        if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; fi
    }
fi
rm -rf "$server" "$folder"
echo "pg-stop: stopped"
