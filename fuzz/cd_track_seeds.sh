#!/usr/bin/env bash
# Writes seed raw sector images for the raw track fuzzer into the folder $1: small CD trees made
# by genisoimage (with Rock Ridge, and with zisofs files) turned into mode 1 and mode 2 form 1
# tracks of 2,352-byte sectors with sync patterns and headers.
set -euo pipefail
out=$1
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/cd/NIGHT/TEXT" "$tree/cd/001A"
printf '001A Utilities\r\n' >"$tree/cd/NIGHT/TEXT/DIR0"
head -c 5000 /dev/zero | tr '\0' 'x' >"$tree/cd/001A/PROG1.ZIP"
echo long >"$tree/cd/longfilename.text"
genisoimage -quiet -no-pad -R -o "$tree/plain.iso" "$tree/cd" >/dev/null 2>&1
mkzftree "$tree/cd" "$tree/cd.z"
genisoimage -quiet -no-pad -R -z -o "$tree/zisofs.iso" "$tree/cd.z" >/dev/null 2>&1

# raw MODE < image > track: each 2,048-byte sector with sync, header (address from 00:02:00),
# in mode 2 the subheader, and the EDC; error correction codes zero.
raw() {
    perl -e '
        binmode STDIN; binmode STDOUT;
        my ($mode, $n) = ($ARGV[0], 0);
        my @table = map { my $e = $_; $e = ($e >> 1) ^ (($e & 1) ? 0xD8018001 : 0) for 1 .. 8; $e } 0 .. 255;
        sub edc { my $e = 0; $e = ($e >> 8) ^ $table[($e ^ $_) & 0xFF] for unpack("C*", shift); $e }
        sub bcd { my $v = shift; return int($v / 10) * 16 + $v % 10 }
        while (read(STDIN, my $data, 2048) == 2048) {
            my $f = $n++ + 150;
            my $head = "\x00" . ("\xFF" x 10) . "\x00" .
                pack("C4", bcd(int($f / 4500)), bcd(int($f / 75) % 60), bcd($f % 75), $mode);
            if ($mode == 1) {
                my $s = $head . $data;
                print $s . pack("V", edc($s)) . ("\x00" x 284);
            } else {
                my $s = "\x00\x00\x08\x00\x00\x00\x08\x00" . $data;
                print $head . $s . pack("V", edc($s)) . ("\x00" x 276);
            }
        }' "$1"
}
for image in plain zisofs; do
    raw 1 <"$tree/$image.iso" >"$out/$image-mode1.bin"
    raw 2 <"$tree/$image.iso" >"$out/$image-mode2.bin"
done
