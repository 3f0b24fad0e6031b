#!/usr/bin/env bash
# Signs a release of kestrelpro2 for the update server and lays out the files the server serves.
#
#   scripts/sign-release.sh --key release-key.pem PROGRAM VERSION OUT-DIR
#       writes OUT-DIR/kestrel2/v1/KestrelPRO2.exe      (the program, byte for byte)
#              OUT-DIR/kestrel2/v1/KestrelPRO2.exe.sig  (its detached Ed25519 signature, 64 bytes)
#              OUT-DIR/kestrel2/v1/version.txt          (VERSION zero-padded: 2.0.10.1 -> 02.00.10.0001)
#       and checks the signature with the key's public half before it ends.
#   scripts/sign-release.sh --new-key release-key.pem
#       makes a new Ed25519 key pair (private key file mode 0600) and prints its public half, the
#       PEM text a site names in kestrelpro2.conf ([Update] PublicKey).
# Copy OUT-DIR onto the server's document root; see docs/update.md.
set -euo pipefail

usage() { sed -n '3,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

if [ "${1:-}" = "--new-key" ]; then
  [ $# -eq 2 ] || usage
  [ -e "$2" ] && { echo "sign-release: $2 exists; not overwritten" >&2; exit 1; }
  (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
  openssl pkey -in "$2" -pubout
  exit 0
fi

[ "${1:-}" = "--key" ] && [ $# -eq 5 ] || usage
key=$2 program=$3 version=$4 out=$5

IFS=. read -r major minor build revision rest <<<"$version"
for n in "$major" "$minor" "$build" "$revision"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "sign-release: version must be four numbers, e.g. 2.0.10.1" >&2; exit 2; }
done
[ -z "${rest:-}" ] || { echo "sign-release: version must be four numbers" >&2; exit 2; }
padded=$(printf '%02d.%02d.%02d.%04d' "$((10#$major))" "$((10#$minor))" "$((10#$build))" "$((10#$revision))")

dir=$out/kestrel2/v1
mkdir -p "$dir"
cp -- "$program" "$dir/KestrelPRO2.exe.tmp"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$dir/KestrelPRO2.exe.tmp" -out "$dir/KestrelPRO2.exe.sig.tmp"
openssl pkey -in "$key" -pubout -out "$dir/public.pem.tmp"
openssl pkeyutl -verify -rawin -pubin -inkey "$dir/public.pem.tmp" -in "$dir/KestrelPRO2.exe.tmp" \
  -sigfile "$dir/KestrelPRO2.exe.sig.tmp" >/dev/null
rm -f "$dir/public.pem.tmp"
# The program and its signature first, the version file last: a client that sees the new version
# finds the matching program.
mv -f "$dir/KestrelPRO2.exe.tmp" "$dir/KestrelPRO2.exe"
mv -f "$dir/KestrelPRO2.exe.sig.tmp" "$dir/KestrelPRO2.exe.sig"
printf '%s\n' "$padded" >"$dir/version.txt.tmp"
mv -f "$dir/version.txt.tmp" "$dir/version.txt"
echo "sign-release: $padded signed into $dir"
