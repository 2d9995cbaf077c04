#!/usr/bin/env bash
# Writes seed images for the ISO 9660 reader fuzzer into the folder $1: a small CD tree with
# long, lower-case and deep names, made by genisoimage, xorriso and bsdtar with and without Rock
# Ridge and Joliet, and with zisofs files. Images are unpadded to keep them small.
set -euo pipefail
out=$1
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/NIGHT/TEXT" "$tree/001A" "$tree/NAMES" "$tree/D1/D2/D3/D4/D5/D6/D7/D8/D9"
printf '001A Utilities\r\n' >"$tree/NIGHT/TEXT/DIR0"
printf 'PROG1.ZIP  Tools\r\n' >"$tree/NIGHT/TEXT/DIR1"
head -c 5000 /dev/zero | tr '\0' 'x' >"$tree/001A/PROG1.ZIP"
: >"$tree/001A/EMPTY.DAT"
for name in readme.txt longfilename.text longfilebox.text Zeta.txt secret.txt \
    "$(printf 'n%.0s' {1..200}).txt"; do
    echo "$name" >"$tree/NAMES/$name"
done
echo deep >"$tree/D1/D2/D3/D4/D5/D6/D7/D8/D9/DEEP.TXT"

quietly() { "$@" >/dev/null 2>&1; }
quietly genisoimage -quiet -no-pad -hidden secret.txt -o "$out/plain.iso" "$tree"
quietly genisoimage -quiet -no-pad -R -o "$out/rock_ridge.iso" "$tree"
quietly genisoimage -quiet -no-pad -J -joliet-long -o "$out/joliet.iso" "$tree"
quietly genisoimage -quiet -no-pad -R -J -o "$out/both.iso" "$tree"
quietly xorriso -as mkisofs -quiet -no-pad -R -J -o "$out/xorriso_mkisofs.iso" "$tree"
quietly xorriso -padding 0 -outdev "$out/xorriso.iso" -map "$tree" /
quietly bsdtar -cf "$out/bsdtar.iso" --format iso9660 -C "$tree" .
quietly bsdtar -cf "$out/bsdtar_zisofs.iso" --format iso9660 --options zisofs -C "$tree" .
quietly xorriso -padding 0 -outdev "$out/xorriso_zisofs.iso" -map "$tree" / \
    -set_filter_r --zisofs / --
