#!/usr/bin/env bash
# The login windows (login, the exit check, logout/lock) in English and in the shipped German,
# over a fresh data directory, under Xvfb. Writes login*.png, login-exit*.png, logout*.png.
set -euo pipefail
build=${KESTREL_BUILD:?} shots=${KESTREL_SCREENSHOTS:?}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
ninja -C "$build" kestrel-login-shots
if command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "$build/apps/kestrel-login-shots/kestrel-login-shots" "$shots" "$data"
else
    QT_QPA_PLATFORM=offscreen "$build/apps/kestrel-login-shots/kestrel-login-shots" "$shots" "$data"
fi
