#!/usr/bin/env bash
# The Log Viewer and the Log Search dialog (both pages) with data, drawn by their test program on
# the offscreen platform (no display needed), and a saved DVR log page as a browser shows it:
# docs/screenshots/log-viewer.png, log-search-system.png, log-search-event.png, log-export.png.
# The browser picture needs Debian's chromium; without it that one picture is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTREL_SCREENSHOT_BUILD:-$root/build/screenshots}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$build" -j2 tests_gui_logs
shots="$root/docs/screenshots"
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen KESTREL_SCREENSHOT_DIR="$work" \
  "$build/tests/gui/logs/tests_gui_logs" --gtest_filter='*Screenshot*'
cp "$work"/*.png "$shots/"

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "30-logs.sh: chromium is not installed; no picture of the saved page (apt-get install chromium)" >&2
  exit 0
fi
# A throw-away profile, no network, no sandbox (root in a container has none to offer).
"$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
  --user-data-dir="$work/profile" --proxy-server='127.0.0.1:9' --window-size=900,700 \
  --screenshot="$shots/log-export.png" "file://$work/log-search-export.htm" >/dev/null 2>&1
echo "wrote $shots/log-export.png"
