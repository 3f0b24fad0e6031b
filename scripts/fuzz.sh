#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (each its own small build of just the code it fuzzes,
# outside the CMake trees) and runs each for the given time:
#   - the recording reader (files/), on recordings of every shape;
#   - the DVR client's reply side (dvr/protocol/ and the list and log paging), on what a DVR sends;
#   - the program's side of reading import files (jet/): the Jet header page, and the stream the
#     reader process sends, seeded from the Jet fixtures. libmdb itself only ever runs in that
#     limited process, where its crashes are damaged files, so it is not fuzzed here.
# Usage: scripts/fuzz.sh [seconds] [all|reader|client|jet]  (default 20 seconds each, all).
# Findings (crash-*, leak-*, timeout-*) are left in each target's findings directory under
# build/files-fuzz, build/client-fuzz and build/jet-fuzz unless FUZZ_DIR / FUZZ_CLIENT_DIR /
# FUZZ_JET_DIR say otherwise; the corpora grow there from run to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
which=${2:-all}
cxx=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

read -r -a qt_cflags <<<"$(pkg-config --cflags Qt6Core)"
read -r -a qt_libs <<<"$(pkg-config --libs Qt6Core)"
common=(-std=c++20 -fPIC -g -O1 -I"$root/src" -DQT_NO_KEYWORDS -DQT_NO_CAST_TO_ASCII "${qt_cflags[@]}")
fuzz_flags=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0

run_reader() {
    local out=${FUZZ_DIR:-$root/build/files-fuzz}
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    local reader=("$root/src/files/RecordingReader.cpp" "$root/src/files/RecordingFormat.cpp"
                  "$root/src/files/FileRecordingSource.cpp")
    echo "building the recording reader fuzzer with $cxx"
    "$cxx" "${common[@]}" "${fuzz_flags[@]}" "${reader[@]}" "$root/tests/files/fuzz/RecordingReaderFuzzer.cpp" \
        "${qt_libs[@]}" -o "$out/recording_reader_fuzzer"
    "$cxx" "${common[@]}" "${reader[@]}" "$root/src/files/SyntheticRecording.cpp" "$root/src/files/FramePictures.cpp" "$root/src/files/RecordingWriter.cpp" \
        "$root/tests/files/fuzz/FuzzSeeds.cpp" "${qt_libs[@]}" -o "$out/fuzz_seeds"
    "$out/fuzz_seeds" "$out/seeds"
    (cd "$out/findings" && "$out/recording_reader_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$out/corpus" "$out/seeds") || status=1
}

run_client() {
    local out=${FUZZ_CLIENT_DIR:-$root/build/client-fuzz}
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    local protocol=("$root"/src/dvr/protocol/*.cpp "$root/src/dvr/FileListFetch.cpp" "$root/src/dvr/LogPaging.cpp")
    echo "building the client reply fuzzer with $cxx"
    "$cxx" "${common[@]}" "${fuzz_flags[@]}" "${protocol[@]}" "$root/tests/dvr/fuzz/ClientReplyFuzzer.cpp" \
        "${qt_libs[@]}" -lz -o "$out/client_reply_fuzzer"
    "$cxx" "${common[@]}" "${protocol[@]}" "$root/tests/dvr/fuzz/ClientReplySeeds.cpp" "${qt_libs[@]}" -lz \
        -o "$out/client_reply_seeds"
    "$out/client_reply_seeds" "$out/seeds"
    (cd "$out/findings" && "$out/client_reply_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$out/corpus" "$out/seeds") || status=1
}

run_jet() {
    local out=${FUZZ_JET_DIR:-$root/build/jet-fuzz}
    mkdir -p "$out/corpus" "$out/seeds" "$out/findings"
    local parsing=("$root/src/jet/JetStream.cpp" "$root/src/jet/JetTable.cpp" "$root/src/jet/JetHeader.cpp"
                   "$root/src/jet/JetDate.cpp")
    local mdb_cflags mdb_libs
    read -r -a mdb_cflags <<<"$(pkg-config --cflags libmdb)"
    read -r -a mdb_libs <<<"$(pkg-config --libs libmdb)"
    echo "building the Jet reader fuzzer with $cxx"
    "$cxx" "${common[@]}" "${fuzz_flags[@]}" "${parsing[@]}" "$root/tests/jet/fuzz/JetReaderFuzzer.cpp" \
        "${qt_libs[@]}" -o "$out/jet_reader_fuzzer"
    "$cxx" "${common[@]}" "${mdb_cflags[@]}" "$root/src/jet/JetStream.cpp" "$root/src/jet/JetReaderChild.cpp" \
        "$root/tests/jet/fuzz/JetReaderSeeds.cpp" "${qt_libs[@]}" "${mdb_libs[@]}" -o "$out/jet_reader_seeds"
    local fixtures=("$root/tests/fixtures/jet4")
    [ -d "$root/../shared/fixtures/jet4" ] && fixtures+=("$root/../shared/fixtures/jet4")
    "$out/jet_reader_seeds" "$out/seeds" "${fixtures[@]}" 2>/dev/null
    (cd "$out/findings" && "$out/jet_reader_fuzzer" -max_total_time="$seconds" -max_len=131072 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$out/corpus" "$out/seeds") || status=1
}

case $which in
    all) run_reader; run_client; run_jet ;;
    reader) run_reader ;;
    client) run_client ;;
    jet) run_jet ;;
    *) echo "usage: scripts/fuzz.sh [seconds] [all|reader|client|jet]" >&2; exit 2 ;;
esac
exit $status
