#!/usr/bin/env bash
# Sets up a fresh machine, builds the whole project with warnings as errors under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test. This is what CI runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/test" -DKESTREL_WERROR=ON -DKESTREL_SANITIZE=ON -DKESTREL_STRICT_SOURCES=ON -DKESTREL_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$root/build/test"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600

# Short bounded runs of the fuzzers (recording reader, DVR client replies, Jet import reading; clang, sanitizers
# on); any finding fails.
"$root/scripts/fuzz.sh" 20
