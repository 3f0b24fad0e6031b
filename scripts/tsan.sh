#!/usr/bin/env bash
# Builds the engine's tests under ThreadSanitizer and runs them. On demand, not in CI (it takes
# long). Usage: scripts/tsan.sh [ctest regex] (default: the engine, sessions, log backup and
# DVR client). Qt is not built for ThreadSanitizer: tests/tsan.supp hides reports whose every
# frame we could act on lies inside Qt's own synchronisation, nothing of ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/tsan" -DKESTREL_TSAN=ON -DKESTREL_BUILD_BENCH=OFF
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=0 second_deadlock_stack=1 report_signal_unsafe=0"
cd "$root/build/tsan"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 900 -R "${1:-Engine|LiveDirectory|Session|LogBackup|Client|Copy}"
