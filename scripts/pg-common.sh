# What pg-start.sh and pg-pair.sh share; sourced by them, not run.

# Sets bindir to the newest installed server's programs; $1 names the script in the message.
pg_find_bindir() {
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
    if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
        echo "$1: no PostgreSQL server installed (postgresql package)" >&2
        exit 1
    fi
}

# Sets server to a fresh temporary folder, named after $2, for the server's own files, and writes
# where it is to $1/server-folder. The build tree may sit under a folder only root can enter, so
# the files go where the server's user can reach them. Run as root, the server runs as the
# postgres user (a user of our own is made when it is missing): sets user and runas.
pg_make_server_folder() {
    server=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
    chmod 755 "$server"
    echo "$server" >"$1/server-folder"
    runas=()
    if [ "$(id -u)" -eq 0 ]; then
        user=postgres
        if ! id "$user" >/dev/null 2>&1; then
            user=ferropg
            id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
        fi
        chown "$user" "$server"
        runas=(runuser -u "$user" --)
    fi
}
