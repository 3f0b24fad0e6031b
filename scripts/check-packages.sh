#!/usr/bin/env bash
# Makes the Debian packages of a configured and built tree and checks them: installs them into a
# throw-away root with `dpkg -x`, runs `kestrelpro2 --version`, `kestrel-dvr --help` and a Jet
# import (whose reader is a program of its own) from there, has `systemd-analyze verify` check
# the service unit, and lets lintian (when installed) look for errors. Usage: scripts/check-packages.sh <build-dir> <out-dir>
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$out" >"$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log" >&2; echo "check-packages: cpack failed" >&2; exit 1; }
shopt -s nullglob
debs=("$out"/*.deb)
names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
[ "$names" = "kestrelpro2 larkspire-sim " ] || { echo "check-packages: packages made: $names" >&2; exit 1; }

# The SVG plugins are loaded at run time; the linked libraries do not bring them in.
dpkg-deb -f "$out"/kestrelpro2_*.deb Depends | grep -q 'libqt6svg6' || {
  echo "check-packages: kestrelpro2 does not depend on libqt6svg6 (its icons are SVG)" >&2; exit 1; }

root=$out/root
mkdir -p "$root"
for d in "${debs[@]}"; do
  echo "== $(basename "$d")"
  dpkg-deb -f "$d" Package Version Depends
  dpkg -x "$d" "$root"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} QT_QPA_PLATFORM=offscreen
version=$("$root/usr/bin/kestrelpro2" --version)
echo "kestrelpro2 --version: $version"
[[ "$version" == "KestrelPRO2 "* ]] || { echo "check-packages: unexpected version text" >&2; exit 1; }
"$root/usr/bin/kestrel-dvr" --help >/dev/null
"$root/usr/bin/larkspire-sim" --help >/dev/null
"$root/usr/bin/kestrel-player" --help >/dev/null
"$root/usr/bin/kestrel-jet-reader" --help >/dev/null
# The imports find their Jet reader beside the installed program.
imported=$(env -u KESTREL_JET_READER "$root/usr/bin/kestrelpro2" --data-dir "$out/data" import dvrs old \
  "$(dirname "$0")/../tests/fixtures/jet4/DBDVR.MDB")
[ "$imported" = "4 DVRs imported" ] || { echo "check-packages: import dvrs: $imported" >&2; exit 1; }
for f in usr/bin/kestrel-update usr/share/man/man1/kestrel-player.1.gz usr/share/applications/kestrelpro2.desktop \
         usr/share/icons/hicolor/scalable/apps/kestrelpro2.svg \
         usr/share/metainfo/org.quorint.KestrelPRO2.metainfo.xml lib/systemd/system/kestrelpro2.service \
         usr/lib/sysusers.d/kestrelpro2.conf usr/share/man/man1/kestrelpro2.1.gz usr/share/man/man1/kestrel-dvr.1.gz \
         usr/share/man/man1/kestrel-update.1.gz usr/share/man/man1/larkspire-sim.1.gz \
         usr/share/man/man1/kestrel-jet-reader.1.gz; do
  [ -e "$root/$f" ] || { echo "check-packages: $f missing" >&2; exit 1; }
done
# The unit as installed, its program path pointed into the throw-away root (verify checks that
# the program exists; the root has no systemd of its own to check against).
mkdir -p "$out/unit"
sed "s|/usr/bin/kestrelpro2|$root/usr/bin/kestrelpro2|" "$root/lib/systemd/system/kestrelpro2.service" \
  >"$out/unit/kestrelpro2.service"
systemd-analyze verify --man=no "$out/unit/kestrelpro2.service"
echo "systemd-analyze verify: accepted"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/kestrelpro2.desktop"
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags-from-file /dev/null "${debs[@]}" | tee "$out/lintian.log"
  echo "lintian: no errors"
else
  echo "check-packages: lintian is not installed (scripts/setup.sh installs it); skipped" >&2
fi
