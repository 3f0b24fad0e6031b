#!/usr/bin/env bash
# The Log Viewer with data, drawn by its own test program on the offscreen platform (no display
# needed) into docs/screenshots/log-viewer.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTREL_SCREENSHOT_BUILD:-$root/build/screenshots}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$build" -j2 tests_gui_logs
mkdir -p "$root/docs/screenshots"
QT_QPA_PLATFORM=offscreen KESTREL_SCREENSHOT_DIR="$root/docs/screenshots" \
  "$build/tests/gui/logs/tests_gui_logs" --gtest_filter='*Screenshot*'
