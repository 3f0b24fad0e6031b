#!/usr/bin/env bash
# Installs every Debian package KestrelPRO2 needs to build, test and run. Safe to run again:
# it only asks apt for packages that are missing, and runs `apt-get update` at most once.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  libsqlcipher-dev sqlcipher
  mdbtools-dev mdbtools
  zlib1g-dev libssl-dev
  xvfb
  clang libclang-rt-14-dev
  ccache
  openssl python3
  dpkg-dev fakeroot lintian systemd
  g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
