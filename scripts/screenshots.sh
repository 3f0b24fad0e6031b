#!/usr/bin/env bash
# Builds the programs and writes screenshots of the windows to docs/screenshots/: runs every script
# in scripts/screenshots.d/ in name order (each starts its own X server, simulator and data directory).
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
"$root/scripts/setup.sh"
if [[ ! -f "$build/build.ninja" ]]; then
    "$root/scripts/build.sh" "$build" -DKESTREL_BUILD_TESTS=OFF
else
    ninja -C "$build"
fi
mkdir -p "$root/docs/screenshots"
shopt -s nullglob
for part in "$root"/scripts/screenshots.d/*.sh; do
    echo "== $(basename "$part")"
    KESTREL_BUILD="$build" KESTREL_SCREENSHOTS="$root/docs/screenshots" bash "$part"
done
