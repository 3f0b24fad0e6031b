#!/usr/bin/env bash
# The file list under Xvfb against the DVR simulator: one DVR with manual backup and a slow link;
# four of its files are marked in the list, one copied, one stopped part-way and resumed. Writes
# main-window-copies.png (the backed-up copies of the day) and main-window-files.png (the DVR's
# files of the day), and the copied file's file-information.png, file-information-long.png and
# convert-file.png to $KESTREL_SCREENSHOTS.
# Run by scripts/screenshots.sh (KESTREL_BUILD = the build directory).
set -euo pipefail
bin="${KESTREL_BUILD:?}/apps"
shots="${KESTREL_SCREENSHOTS:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-filelist.XXXXXX")
data="$work/data"
backup="$work/backup"
mkdir -p "$data" "$backup"
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT

out="$work/simulator.txt"
printf "[all]\nfault.bandwidth = 120K\n" >"$work/slow.conf"
"$bin/larkspire-sim/larkspire-sim" --dvrs 1 --address 127.0.0.1 --port 0 --files 9 --seed 410 --no-stdin \
    --set minFileSize=600K --set maxFileSize=1200K --set mac=0B1C31 --config "$work/slow.conf" >"$out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q '^ports ' "$out" && break; sleep 0.1; done
port=$(sed -n 's/^ports //p' "$out")
[ -n "$port" ] || { cat "$out"; echo "20-filelist: the simulator did not start" >&2; exit 1; }

k() { "$bin/kestrelpro2/kestrelpro2" --data-dir "$data" "$@"; }
letter=$(k disk add "$backup" | tail -1 | cut -c1)
KESTREL_DVR_PASSWORD=1234 k dvr add "North Gate" --group "Yard" --address 127.0.0.1 --port "$port" --user admin \
    --backup Manual --buffer "60 KBytes" >/dev/null
k disk assign "$letter" "North Gate" >/dev/null

export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1400x900x24" "$bin/kestrel-shots/kestrel-shots" --data-dir "$data" --out "$shots" \
    --files "North Gate"
ls -l "$shots"/main-window-copies.png "$shots"/main-window-files.png "$shots"/file-information.png \
    "$shots"/file-information-long.png "$shots"/convert-file.png
