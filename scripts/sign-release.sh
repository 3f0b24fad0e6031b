#!/usr/bin/env bash
# Signs a release of kestrelpro2 for the update server and lays out the files the server serves.
#
#   scripts/sign-release.sh --key release-key.pem PROGRAM VERSION OUT-DIR
#       writes OUT-DIR/kestrel2/v1/KestrelPRO2.exe      (the program, byte for byte)
#              OUT-DIR/kestrel2/v1/manifest.txt         (product, platform, version, length, SHA-256, date)
#              OUT-DIR/kestrel2/v1/manifest.txt.sig     (its detached Ed25519 signature, 64 bytes)
#              OUT-DIR/kestrel2/v1/KestrelPRO2.exe.sig  (the program's own signature, for clients
#                                                        that do not read the manifest yet)
#              OUT-DIR/kestrel2/v1/version.txt          (VERSION zero-padded: 2.0.10.1 -> 02.00.10.0001)
#       and checks both signatures with the key's public half before it ends.
#   scripts/sign-release.sh --new-key release-key.pem
#       makes a new Ed25519 key pair (private key file mode 0600) and prints its public half, the
#       PEM text a site names in kestrelpro2.conf ([Update] PublicKey).
# VERSION is the version PROGRAM --version reports (2.0.10(Build 1) is 2.0.10.1): clients refuse a
# program that reports another. Copy OUT-DIR onto the server's document root; see docs/update.md.
set -euo pipefail

usage() { sed -n '3,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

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
  [[ "$n" =~ ^[0-9]{1,9}$ ]] || { echo "sign-release: version must be four numbers, e.g. 2.0.10.1" >&2; exit 2; }
done
[ -z "${rest:-}" ] || { echo "sign-release: version must be four numbers" >&2; exit 2; }
major=$((10#$major)) minor=$((10#$minor)) build=$((10#$build)) revision=$((10#$revision))
padded=$(printf '%02d.%02d.%02d.%04d' "$major" "$minor" "$build" "$revision")

# The platform is the program's own, from its ELF header (the machine field, little-endian).
[ "$(head -c 4 -- "$program" | od -An -c | tr -d ' ')" = '177ELF' ] \
  || { echo "sign-release: $program is not an ELF program" >&2; exit 2; }
machine=$(od -An -tu2 -j18 -N2 -- "$program" | tr -d ' ')
case "$machine" in
  62) platform=linux-x86_64 ;;
  183) platform=linux-aarch64 ;;
  3) platform=linux-i386 ;;
  40) platform=linux-arm ;;
  243) platform=linux-riscv64 ;;
  *) echo "sign-release: $program is for a machine ($machine) no release is made for" >&2; exit 2 ;;
esac

dir=$out/kestrel2/v1
mkdir -p "$dir"
cp -- "$program" "$dir/KestrelPRO2.exe.tmp"
length=$(stat -c %s -- "$dir/KestrelPRO2.exe.tmp")
sha256=$(sha256sum -- "$dir/KestrelPRO2.exe.tmp" | cut -d' ' -f1)
printf 'product=KestrelPRO2\nplatform=%s\nversion=%s\nlength=%s\nsha256=%s\ndate=%s\n' \
  "$platform" "$major.$minor.$build.$revision" "$length" "$sha256" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
  >"$dir/manifest.txt.tmp"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$dir/manifest.txt.tmp" -out "$dir/manifest.txt.sig.tmp"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$dir/KestrelPRO2.exe.tmp" -out "$dir/KestrelPRO2.exe.sig.tmp"
openssl pkey -in "$key" -pubout -out "$dir/public.pem.tmp"
for f in manifest.txt KestrelPRO2.exe; do
  openssl pkeyutl -verify -rawin -pubin -inkey "$dir/public.pem.tmp" -in "$dir/$f.tmp" -sigfile "$dir/$f.sig.tmp" \
    >/dev/null
done
rm -f "$dir/public.pem.tmp"
# The program first, its manifest next, the version file last: a client that sees the new version
# finds the matching manifest and program.
mv -f "$dir/KestrelPRO2.exe.tmp" "$dir/KestrelPRO2.exe"
mv -f "$dir/KestrelPRO2.exe.sig.tmp" "$dir/KestrelPRO2.exe.sig"
mv -f "$dir/manifest.txt.sig.tmp" "$dir/manifest.txt.sig"
mv -f "$dir/manifest.txt.tmp" "$dir/manifest.txt"
printf '%s\n' "$padded" >"$dir/version.txt.tmp"
mv -f "$dir/version.txt.tmp" "$dir/version.txt"
echo "sign-release: $padded ($platform) signed into $dir"
