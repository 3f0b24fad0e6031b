#!/usr/bin/env bash
# Sets up a fresh machine, builds KestrelPRO2 and runs its main job headless on a fresh data
# directory. Ctrl+C stops it (the exit entry is written to the program log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF
data=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
echo "demo: data directory $data"
exec "$root/build/release/apps/kestrelpro2/kestrelpro2" --data-dir "$data" --headless
