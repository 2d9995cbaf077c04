#!/usr/bin/env bash
# Writes seed cue sheets for the cue sheet fuzzer into the folder $1: one data track, a pregap
# and audio tracks in the same file, audio in files of their own, lower case and CR LF. (An index
# number given as an empty quoted word, which once read past its end, is in fuzz/crashes.)
set -euo pipefail
out=$1
mkdir -p "$out"
printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' >"$out/one"
printf 'FILE "d.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 10:00:00\n' >"$out/mixed"
printf 'REM x\r\nFILE data.iso BINARY\r\nTRACK 1 MODE1/2048\r\nINDEX 1 00:00:00\r\nFILE "t2.wav" WAVE\r\nTRACK 2 AUDIO\r\nINDEX 1 00:00:00\r\n' >"$out/files"
printf '\xef\xbb\xbffile\t"x y.img"\tbinary\n\ttrack 01 mode1/2352\n\t\tindex 01 00:00:00\n' >"$out/lower"
