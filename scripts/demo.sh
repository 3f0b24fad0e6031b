#!/usr/bin/env bash
# The main job, demonstrated on a fresh machine: installs what is needed, builds, starts the DVR
# simulator with three DVRs, registers them and a backup folder in a fresh data directory, and runs
# kestrelpro2 headless, which logs in to each DVR, backs up its recordings and logs and prints what it
# does. Ctrl+C stops both (running copies are recorded as resumable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# KESTREL_DEMO_BIN: the apps/ directory of an existing build, to skip set-up and building.
if [ -z "${KESTREL_DEMO_BIN:-}" ]; then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh" "$root/build/release" -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF
fi
bin="${KESTREL_DEMO_BIN:-$root/build/release/apps}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-demo.XXXXXX")
data="$work/data"
backup="$work/backup"
mkdir -p "$data" "$backup"

# One simulated DVR per loopback address, as each DVR of a site has an address of its own.
sims=()
trap 'kill "${sims[@]}" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
ports=()
for i in 0 1 2; do
    out="$work/simulator-$i.txt"
    generation=$([ $i -eq 1 ] && echo little || echo big)
    "$bin/larkspire-sim/larkspire-sim" --dvrs 1 --address "127.0.0.$((i + 1))" --port 0 --files 6 \
        --seed $((100 + i)) --generation "$generation" --pictures --no-stdin --set maxFileSize=24M --set "mac=0A1B2$((i + 1))" >"$out" 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do grep -q '^ports ' "$out" && break; sleep 0.1; done
    port=$(sed -n 's/^ports //p' "$out")
    [ -n "$port" ] || { cat "$out"; echo "demo: the simulator did not start" >&2; exit 1; }
    ports+=("$port")
    grep '^dvr ' "$out"
done

k() { "$bin/kestrelpro2/kestrelpro2" --data-dir "$data" "$@"; }
letter=$(k disk add "$backup" | tail -1 | cut -c1)
export KESTREL_DVR_PASSWORD=1234
for i in 0 1 2; do
    k dvr add "Camera DVR $((i + 1))" --group "Demo site" --address "127.0.0.$((i + 1))" --port "${ports[$i]}" \
        --user admin --buffer "256 KBytes" >/dev/null
    k disk assign "$letter" "Camera DVR $((i + 1))" >/dev/null
done
unset KESTREL_DVR_PASSWORD
k dvr list
echo "demo: data directory $data, backups in $backup"
k --headless
