#!/usr/bin/env bash
# The configuration dialog's DVR page (a DVR shown, a new DVR being typed, its connection test, a
# group), its DISK page (a disk with its assignments, two DVRs of a group selected), its User page
# (an account shown, a new one being typed) and its Option page (as stored, the language list
# open), drawn by its own test program over a small DVR directory into
# docs/screenshots/configuration-*.png; under Xvfb when it is installed, else on the offscreen
# platform.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KESTREL_SCREENSHOT_BUILD:-$root/build/screenshots}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_BENCH=OFF >/dev/null
fi
ninja -C "$build" -j2 tests_gui_config
mkdir -p "$root/docs/screenshots"
# A sanitised build reports the platform libraries' own leaks at exit; they are not ours.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
run=("$build/tests/gui/config/tests_gui_config" --gtest_filter='*Screenshot*')
if command -v xvfb-run >/dev/null 2>&1; then
  KESTREL_SCREENSHOT_DIR="$root/docs/screenshots" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
else
  KESTREL_SCREENSHOT_DIR="$root/docs/screenshots" QT_QPA_PLATFORM=offscreen "${run[@]}"
fi
