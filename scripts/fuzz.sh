#!/usr/bin/env bash
# Builds the recording reader's libFuzzer target with clang (its own small build of just the reader
# and its format code, outside the CMake trees) and runs it. Usage: scripts/fuzz.sh [seconds]
# (default 20). Findings (crash-*, leak-*, timeout-*) are left in the output directory, which is
# build/files-fuzz unless FUZZ_DIR says otherwise; the corpus grows there from run to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
out=${FUZZ_DIR:-$root/build/files-fuzz}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}
mkdir -p "$out/corpus" "$out/seeds" "$out/findings"

read -r -a qt_cflags <<<"$(pkg-config --cflags Qt6Core)"
read -r -a qt_libs <<<"$(pkg-config --libs Qt6Core)"
common=(-std=c++20 -fPIC -g -O1 -I"$root/src" -DQT_NO_KEYWORDS -DQT_NO_CAST_TO_ASCII "${qt_cflags[@]}")
reader=("$root/src/files/RecordingReader.cpp" "$root/src/files/RecordingFormat.cpp"
        "$root/src/files/FileRecordingSource.cpp")

echo "building the fuzzer with $cxx"
"$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "${reader[@]}" "$root/tests/files/fuzz/RecordingReaderFuzzer.cpp" "${qt_libs[@]}" \
    -o "$out/recording_reader_fuzzer"
"$cxx" "${common[@]}" "${reader[@]}" "$root/src/files/SyntheticRecording.cpp" "$root/src/files/RecordingWriter.cpp" \
    "$root/tests/files/fuzz/FuzzSeeds.cpp" "${qt_libs[@]}" -o "$out/fuzz_seeds"
"$out/fuzz_seeds" "$out/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$out/findings"
exec "$out/recording_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$out/corpus" "$out/seeds"
