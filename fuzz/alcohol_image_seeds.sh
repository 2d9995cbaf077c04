#!/usr/bin/env bash
# Writes seed media descriptors for the .mds fuzzer into the folder $1: one session with the
# three lead-in entries and a data track of 2,352-byte sectors, and one with an audio track
# before a data track of 2,448-byte sectors in an image of its own name.
set -euo pipefail
out=$1
mkdir -p "$out"
# mds NAME MODE:SIZE:SECTORS... > descriptor
mds() {
    perl -e '
        binmode STDOUT;
        my ($name, @tracks) = @ARGV;
        my $blocks = 3 + @tracks;
        my $extras = 92 + 24 + 80 * $blocks;
        my $footer = $extras + 8 * @tracks;
        my $out = "MEDIA DESCRIPTOR" . pack("CCvv", 1, 5, 0, 1) . ("\0" x 58) . pack("V", 92) . ("\0" x 8);
        $out .= pack("VVvCCvvVV", -150 & 0xFFFFFFFF, 0, 1, $blocks, 3, 1, scalar @tracks, 0, 116);
        $out .= pack("x4C", $_) . ("\0" x 75) for 0xA0, 0xA1, 0xA2;
        my ($offset, $i) = (0, 0);
        for (@tracks) {
            my ($mode, $size, $sectors) = split /:/;
            $out .= pack("CCCCC", hex $mode, $size == 2448 ? 8 : 0, 0x14, 0, ++$i) . ("\0" x 7) .
                pack("Vv", $extras + 8 * ($i - 1), $size) . ("\0" x 18) .
                pack("VQ<VV", $offset / $size, $offset, 1, $footer) . ("\0" x 24);
            $offset += $size * $sectors;
        }
        for (@tracks) { my (undef, undef, $sectors) = split /:/; $out .= pack("VV", 0, $sectors) }
        print $out . pack("VVQ", $footer + 16, 0, 0) . $name . "\0";
    ' "$@"
}
mds '*.mdf' AA:2352:40 >"$out/data.mds"
mds 'image.mdf' A9:2448:75 AC:2448:40 >"$out/audio-first.mds"
