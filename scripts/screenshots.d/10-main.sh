#!/usr/bin/env bash
# The main window under Xvfb against the DVR simulator: four DVRs in two groups, one of which
# refuses our password and one of which copies slowly. Writes main-window-disks.png,
# main-window-transfers.png and main-window-tooltip.png to $KESTREL_SCREENSHOTS.
# Run by scripts/screenshots.sh (KESTREL_BUILD = the build directory).
set -euo pipefail
bin="${KESTREL_BUILD:?}/apps"
shots="${KESTREL_SCREENSHOTS:?}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-shots.XXXXXX")
data="$work/data"
backup="$work/backup"
mkdir -p "$data" "$backup"
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

names=("North Gate" "South Gate" "Loading Dock" "Reception")
groups=("Yard" "Yard" "Yard" "Office Building")
ports=()
for i in 0 1 2 3; do
    out="$work/simulator-$i.txt"
    extra=()
    # South Gate copies slowly, so that its copy shows in the transfer list.
    if [ "$i" -eq 1 ]; then
        printf "[all]\nfault.bandwidth = 60K\n" >"$work/slow.conf"
        extra=(--config "$work/slow.conf")
    fi
    "$bin/larkspire-sim/larkspire-sim" --dvrs 1 --address "127.0.0.$((i + 1))" --port 0 --files 8 \
        --seed $((300 + i)) --no-stdin --set minFileSize=2M --set maxFileSize=6M --set "mac=0B1C2$((i + 1))" \
        "${extra[@]}" >"$out" 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do grep -q '^ports ' "$out" && break; sleep 0.1; done
    port=$(sed -n 's/^ports //p' "$out")
    [ -n "$port" ] || { cat "$out"; echo "10-main: the simulator did not start" >&2; exit 1; }
    ports+=("$port")
done

k() { "$bin/kestrelpro2/kestrelpro2" --data-dir "$data" "$@"; }
letter=$(k disk add "$backup" | tail -1 | cut -c1)
for i in 0 1 2 3; do
    # Loading Dock is registered with a password the DVR refuses.
    password=1234
    [ "$i" -eq 2 ] && password=9999
    KESTREL_DVR_PASSWORD=$password k dvr add "${names[$i]}" --group "${groups[$i]}" --address "127.0.0.$((i + 1))" \
        --port "${ports[$i]}" --user admin --buffer "256 KBytes" >/dev/null
    k disk assign "$letter" "${names[$i]}" >/dev/null
done

export XDG_CONFIG_HOME="$work/config"
xvfb-run -a -s "-screen 0 1400x900x24" "$bin/kestrel-shots/kestrel-shots" --data-dir "$data" --out "$shots" \
    --copying "South Gate"
ls -l "$shots"/main-window-*.png
