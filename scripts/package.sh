#!/usr/bin/env bash
# Builds the Debian package: a release build of the programs in build-package/ (or the folder
# given), packed by CPack, then checked by lintian, which must find no errors. Prints the package's
# path last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir="${1:-build-package}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$dir" --parallel "$(nproc)" --target ferrolink ferroterm ferro_package_docs
rm -f "$dir"/ferrolink_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb="$(ls "$dir"/ferrolink_*.deb)"
lintian --fail-on error "$deb"
echo "$deb"
