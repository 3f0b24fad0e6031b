#!/usr/bin/env bash
# The player under Xvfb: a 16-channel recording with pictures, written by the DVR simulator, played
# at 16x. Writes player.png (all channels) and player-channel.png (started on channel 3 at 12:30)
# to $KESTREL_SCREENSHOTS.
# Run by scripts/screenshots.sh (KESTREL_BUILD = the build directory).
set -euo pipefail
bin="${KESTREL_BUILD:?}/apps"
shots="${KESTREL_SCREENSHOTS:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-player.XXXXXX")
trap 'rm -rf "$work"' EXIT

sim="$bin/larkspire-sim/larkspire-sim"
dvr=(--dvrs 1 --files 3 --seed 60 --set minFileSize=24M --set maxFileSize=32M --set recordingNow=0)
# The first finished recording of the simulated DVR, written with pictures in its video frames.
name=$(printf 'files 0\nquit\n' | "$sim" "${dvr[@]}" --port 0 --address 127.0.0.1 | awk '/^L[0-9]+_[ME][0-9]+ [01] / { print $1; exit }')
[ -n "$name" ] || { echo "60-player: the simulator listed no finished recording" >&2; exit 1; }
"$sim" recording "${dvr[@]}" --pictures --name "$name" -o "$work/$name.lk3" >/dev/null

export XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
shot() {
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" "$bin/kestrel-player/kestrel-player" --speed 16 \
        --screenshot "$1" --screenshot-at "$2" "$3"
}
shot "$shots/player.png" 95 "$work/$name.lk3"
shot "$shots/player-channel.png" 770 "$work/$name.lk3*000302ee"
ls -l "$shots"/player.png "$shots"/player-channel.png
