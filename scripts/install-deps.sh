#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the tests and the program need and this
# machine lacks. Quick when everything is there.
#   scripts/install-deps.sh             the build, the tests and the program
#   scripts/install-deps.sh --bench     also what the benchmark suite compares against (bench/run)
#   scripts/install-deps.sh --sanitize  also clang with its sanitizer and fuzzer runtimes
#                                       (scripts/sanitize.sh, scripts/fuzz.sh)
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-5compat-dev libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
    libsqlite3-dev libpq-dev postgresql unixodbc odbc-postgresql libsqliteodbc sqlite3
    netcat-openbsd poppler-utils
    xvfb imagemagick fonts-dejavu-core
    # The headless server's HTTP endpoint (Debian's package lacks its WebSockets dependency) and
    # its notifications to systemd.
    qt6-httpserver-dev qt6-websockets-dev libsystemd-dev
    # The checks of the metrics (promtool), the status page (a headless browser) and the package.
    prometheus chromium lintian dpkg-dev
    # The load balancer in front of two servers in the tests of several servers.
    haproxy
)
# The reference servers of the benchmark suite, and perf to profile the server under load. Its
# linked-database rows (bench/linked) need nothing more than the set above: pgbench comes with
# postgresql, the ODBC road with odbc-postgresql.
bench_packages=(redis-server redis-tools python3 linux-perf)
# The clang build of the sanitizer pass and the fuzz targets.
sanitize_packages=(clang libclang-rt-14-dev)

case "${1:-}" in
    "") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
    --sanitize) packages+=("${sanitize_packages[@]}") ;;
    *) echo "usage: scripts/install-deps.sh [--bench|--sanitize]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
