#!/usr/bin/env bash
# tests/install/CheckPackage.sh BUILD_DIR WORK_DIR: packs the built programs into a Debian package,
# installs it into a root folder of the test's own (with its own dpkg database), and runs the
# installed program from there: --version, and a short serve that stops cleanly on SIGTERM.
set -euo pipefail
build="$1"
work="$2"
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "SKIPPED: dpkg-deb or dpkg-shlibdeps is missing (Debian's dpkg-dev), the package is not checked"
    exit 0
fi
rm -rf "$work"
mkdir -p "$work/out" "$work/root/var/lib/dpkg/updates" "$work/root/var/lib/dpkg/info" "$work/state"
touch "$work/root/var/lib/dpkg/status" "$work/root/var/lib/dpkg/available"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/ferrolink_*.deb)"
dpkg-deb --info "$deb" >"$work/info.txt"
dpkg-deb --contents "$deb" >"$work/contents.txt"
grep -q "Depends:.*libqt6core6" "$work/info.txt" || { echo "no dependencies from the shared libraries"; cat "$work/info.txt"; exit 1; }
for file in ./usr/bin/ferrolink ./usr/bin/ferroterm ./usr/share/ferrolink/Resource.mst \
            ./usr/share/applications/ferrolink.desktop ./usr/share/icons/hicolor/scalable/apps/ferrolink.svg \
            ./usr/lib/systemd/system/ferrolink.service ./usr/libexec/ferrolink/start-desktop \
            ./usr/share/doc/ferrolink/copyright; do
    grep -q " $file\$" "$work/contents.txt" || { echo "the package lacks $file"; exit 1; }
done

# Its dependencies are this machine's, not the empty root's.
dpkg --root="$work/root" --force-depends --force-not-root --force-bad-path --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"; exit 1; }
dpkg --root="$work/root" -s ferrolink | grep -q "Status: install ok installed"
installed="$work/root/usr/bin/ferrolink"
grep -q "ExecStart=/usr/bin/ferrolink serve --dir /var/lib/ferrolink" "$work/root/usr/lib/systemd/system/ferrolink.service"

version="$("$installed" --version)"
[[ "$version" =~ ^[0-9]+\.[0-9][0-9]\.[0-9][0-9] ]] || { echo "installed ferrolink --version printed '$version'"; exit 1; }

cp "$work/root/usr/share/ferrolink/Resource.mst" "$work/state/"
port=$(( 20000 + RANDOM % 10000 ))
"$installed" serve --dir "$work/state" --port "$port" --http 127.0.0.1:0 >"$work/serve.out" 2>"$work/serve.err" &
pid=$!
for _ in $(seq 100); do
    grep -q "listening on $port" "$work/serve.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "listening on $port" "$work/serve.out" || { echo "the installed serve did not listen"; cat "$work/serve.err"; kill "$pid" 2>/dev/null; exit 1; }
reply="$(printf 'Q11ABC\r' | timeout 10 nc -q 1 127.0.0.1 "$port" | tr -d '\r' || true)"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$reply" = "D11" ] || { echo "the installed serve answered '$reply'"; exit 1; }
[ "$status" -eq 0 ] || { echo "the installed serve ended with $status"; cat "$work/serve.err"; exit 1; }
echo "package $(basename "$deb") installed into its own root and served"
