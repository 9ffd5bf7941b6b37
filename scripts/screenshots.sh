#!/usr/bin/env bash
# Builds the screenshot tool and photographs every window of the desktop program on a virtual X
# display into docs/images/, for the operator's guide. Run it after a window changes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
out="${1:-docs/images}"
mkdir -p "$out"
rm -f "$out"/*.png
# A fixed screen and no desktop settings of the person running it, so the pictures come out alike.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run scripts/install-deps.sh" >&2; exit 1; }
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96 -nolisten tcp" build/bin/screenshots "$out"
ls -l "$out"
