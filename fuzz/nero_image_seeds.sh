#!/usr/bin/env bash
# Writes seed Nero images for the .nrg fuzzer into the folder $1: a small CD tree made by
# genisoimage, written as a disc at once (DAOI, version 1; DAOX with an audio track first,
# version 2, both with the 150 sectors of pregap) and track at once (ETNF, ETN2).
set -euo pipefail
out=$1
mkdir -p "$out"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/cd/NIGHT/TEXT"
printf '001A Utilities\r\n' >"$tree/cd/NIGHT/TEXT/DIR0"
echo long >"$tree/cd/longfilename.text"
genisoimage -quiet -no-pad -R -o "$tree/cd.iso" "$tree/cd" >/dev/null 2>&1

# nrg VERSION DAO AUDIO_SECTORS < image > nrg: the image as a mode 1 track of 2,048-byte
# sectors (after AUDIO_SECTORS sectors of an audio track), then the chunks and the footer.
nrg() {
    perl -e '
        binmode STDIN; binmode STDOUT;
        my ($version, $dao, $audio) = @ARGV;
        local $/; my $iso = <STDIN>;
        my $w = $version == 2 ? "Q>" : "N";
        my $pre = $dao ? "\0" x (150 * 2048) : "";
        my $a = "\0" x ($audio * 2352);
        my $image = $a . $pre . $iso;
        my $list = "";
        if ($dao) {
            $list = pack("N", 0) . ("\0" x 16) . pack("CC", 1, $audio ? 2 : 1);
            $list .= ("\0" x 12) . pack("nC", 2352, 7) . "\0\0\0" . pack("$w$w$w", 0, 0, length $a) if $audio;
            $list .= ("\0" x 12) . pack("nC", 2048, 0) . "\0\0\0" .
                pack("$w$w$w", length $a, length($a) + 150 * 2048, length $image);
        } else {
            $list .= pack("$w${w}NNN", 0, length $a, 7, 0, 0) if $audio;
            $list .= pack("$w${w}NNN", length $a, length($iso), 0, $audio, 0);
        }
        my $name = $dao ? ($version == 2 ? "DAOX" : "DAOI") : ($version == 2 ? "ETN2" : "ETNF");
        my $chunks = "SINF" . pack("N", 4) . pack("N", 1) . $name . pack("N", length $list) . $list .
            "END!" . pack("N", 0);
        print $image . $chunks . ($version == 2 ? "NER5" . pack("Q>", length $image)
                                               : "NERO" . pack("N", length $image));
    ' "$@"
}
nrg 1 1 0 <"$tree/cd.iso" >"$out/daoi.nrg"
nrg 2 1 75 <"$tree/cd.iso" >"$out/daox-audio.nrg"
nrg 1 0 0 <"$tree/cd.iso" >"$out/etnf.nrg"
nrg 2 0 75 <"$tree/cd.iso" >"$out/etn2-audio.nrg"
