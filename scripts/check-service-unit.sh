#!/usr/bin/env bash
# Checks the hardening of the service unit: systemd accepts it, the settings that keep other users,
# the kernel and unneeded system calls away from the service are there, its exposure as
# `systemd-analyze security` rates it stays low, and, given a build tree and strace, every system
# call the program makes in a real headless backup (a simulated DVR over TCP, copies to a disk
# folder, log downloads, SIGTERM) is one the unit's filter allows.
# Usage: scripts/check-service-unit.sh <unit-file> [<build-dir>]
set -euo pipefail
unit=$1
build=${2:-}
work=$(mktemp -d)
sim_pid=
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -TERM "$run_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-service-unit: $*" >&2; exit 1; }

# Settings that must stay: what keeps the service away from others, and what backups need.
required=(
  "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" "PrivateDevices=yes"
  "PrivateUsers=yes" "PrivateMounts=yes" "ProtectProc=invisible" "ProcSubset=pid" "ProtectClock=yes"
  "ProtectKernelTunables=yes" "ProtectKernelModules=yes" "ProtectKernelLogs=yes" "ProtectControlGroups=yes"
  "ProtectHostname=yes" "RestrictNamespaces=yes" "RestrictRealtime=yes" "RestrictSUIDSGID=yes"
  "LockPersonality=yes" "MemoryDenyWriteExecute=yes" "RemoveIPC=yes" "SystemCallArchitectures=native"
  "SystemCallFilter=@system-service" "SystemCallFilter=~@privileged @resources" "SystemCallErrorNumber=EPERM"
  "CapabilityBoundingSet=" "AmbientCapabilities=" "StateDirectoryMode=0700"
  # DVRs over TCP and the dynamic-DNS lookup over UDP; the backup paths stay writable.
  "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK" "ReadWritePaths=-/srv/kestrelpro2"
)
for line in "${required[@]}"; do
  grep -qxF -- "$line" "$unit" || fail "$unit lacks the line $line"
done
for line in "PrivateNetwork=yes" "IPAddressDeny=any"; do
  ! grep -qxF -- "$line" "$unit" || fail "$unit has $line: DVRs and name servers are on the network"
done

# systemd's own checks, on a copy whose program exists.
program=/bin/true
[ -n "$build" ] && program=$build/apps/kestrelpro2/kestrelpro2
sed "s|/usr/bin/kestrelpro2|$program|" "$unit" >"$work/kestrelpro2.service"
systemd-analyze verify --man=no "$work/kestrelpro2.service"
# Exposure in tenths: 3.2 before the filter, /proc and user settings; 1.2 with them.
systemd-analyze security --offline=yes --threshold=15 "$work/kestrelpro2.service" >"$work/security.txt" \
  || { cat "$work/security.txt" >&2; fail "the unit's exposure is above 1.5"; }
grep "Overall exposure" "$work/security.txt"

[ -n "$build" ] || exit 0
command -v strace >/dev/null || { echo "check-service-unit: strace missing; system calls not checked" >&2; exit 0; }

# The calls the filter allows: @system-service without @privileged and @resources, groups expanded.
expand() {
  systemd-analyze syscall-filter "$1" | sed 's/^ *//' | grep -v -e '^#' -e '^$' -e "^$1\$" | while read -r name; do
    case $name in @*) expand "$name" ;; *) echo "$name" ;; esac
  done
}
expand @system-service | sort -u >"$work/allowed"
{ expand @privileged; expand @resources; } | sort -u >"$work/denied"
comm -23 "$work/allowed" "$work/denied" >"$work/filter"

# A real backup: a simulated DVR, a disk folder, the program headless under strace.
bin=$build/apps
"$bin/larkspire-sim/larkspire-sim" --port 0 --files 3 --seed 5 --no-stdin >"$work/sim.txt" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^dvr 0 ' "$work/sim.txt" && break; sleep 0.1; done
port=$(sed -n 's/^dvr 0 [0-9.]*:\([0-9]*\) .*/\1/p' "$work/sim.txt")
[ -n "$port" ] || { cat "$work/sim.txt" >&2; fail "the simulator did not start"; }
data=$work/data
mkdir -p "$work/disk"
k() { "$bin/kestrelpro2/kestrelpro2" --data-dir "$data" "$@"; }
letter=$(k disk add "$work/disk" | tail -n1 | cut -c1)
KESTREL_DVR_PASSWORD=1234 k dvr add Gate --group Yard --address 127.0.0.1 --port "$port" --user admin >/dev/null
k disk assign "$letter" Gate >/dev/null
# The unit runs the program as a user of its own. Run by root, SQLite would also hand the journals
# it makes to the database's owner (fchown), a call the service never makes: root runs it as nobody.
mkdir "$work/run"
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 0755 "$work"
  chown -R nobody: "$data" "$work/disk" "$work/run"
  as_user=(-u nobody)
fi
strace -f -qq "${as_user[@]}" -o "$work/trace" -- bash -c 'echo $$ >"$1/pid"; exec "$2" --headless --data-dir "$3"' \
  _ "$work/run" "$bin/kestrelpro2/kestrelpro2" "$data" >"$work/run.txt" 2>&1 &
for _ in $(seq 1200); do
  [ -s "$work/run/pid" ] && run_pid=$(cat "$work/run/pid")
  grep -q "Backup OK" "$work/run.txt" && break
  sleep 0.1
done
grep -q "Backup OK" "$work/run.txt" || { cat "$work/run.txt" >&2; fail "no copy was made"; }
sleep 3 # the log downloads that follow the login
kill -TERM "$run_pid"
wait "$!" || true
run_pid=
grep -q "KestrelPRO2 exit" "$work/run.txt" || { cat "$work/run.txt" >&2; fail "the program did not end cleanly"; }
sed -n 's/^[0-9]\+ \+\([a-z0-9_]\+\)(.*/\1/p' "$work/trace" | sort -u >"$work/used"
outside=$(comm -23 "$work/used" "$work/filter" | tr '\n' ' ')
echo "system calls made: $(wc -l <"$work/used"); outside the filter: ${outside:-none}"
[ -z "$outside" ] || fail "the program makes system calls the unit's filter refuses: $outside"
