#!/usr/bin/env bash
# Builds the Debian packages kestrelpro2 and larkspire-sim from a release tree and checks them.
# Usage: scripts/package.sh [build-dir (default build/package)] -> <build-dir>/packages/*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/package}
"$root/scripts/setup.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")} CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTREL_BUILD_TESTS=OFF -DKESTREL_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build "$dir" -j"$(nproc)"
"$root/scripts/check-packages.sh" "$dir" "$dir/packages"
ls -l "$dir"/packages/*.deb
