#!/usr/bin/env bash
# Stops the test server that pg-start.sh started in FOLDER and removes its files.
# Usage: scripts/pg-stop.sh FOLDER
set -euo pipefail
folder=${1:?usage: pg-stop.sh FOLDER}
[ -d "$folder/data" ] || exit 0
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
owner=$(stat -c %U "$folder/data")
runas=()
if [ "$(id -u)" -eq 0 ] && [ "$owner" != "root" ]; then
    runas=(runuser -u "$owner" --)
fi
if [ -n "$bindir" ] && [ -f "$folder/data/postmaster.pid" ]; then
    "${runas[@]}" "$bindir/pg_ctl" -D "$folder/data" -m fast -w -t 30 stop >/dev/null 2>&1 || {
        pid=$(head -n 1 "$folder/data/postmaster.pid" 2>/dev/null || true)
        [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true
    }
fi
rm -rf "$folder"
echo "pg-stop: stopped"
