#!/usr/bin/env bash
# Writes seed tables of contents for the .toc fuzzer into the folder $1: a data track alone, one
# behind an audio track in the same file, a pregap of zeros and one in the file, 2,336-byte
# sectors, CD-TEXT blocks and comments.
set -euo pipefail
out=$1
mkdir -p "$out"
printf 'CD_ROM\n// made by hand\nTRACK MODE1\nDATAFILE "data.iso"\n' >"$out/mode1"
printf 'CD_ROM\nTRACK AUDIO\nFILE "data.bin" 0 00:01:00\nTRACK MODE1_RAW\nDATAFILE "data.bin" #176400 00:10:00\n' >"$out/audio-first"
printf 'CD_ROM_XA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE "x" } }\nTRACK MODE2_FORM1\nZERO MODE2_FORM1 00:02:00\nSTART 00:02:00\nDATAFILE "d.iso" 00:10:00\n' >"$out/zeros"
printf 'CD_ROM_XA\nTRACK MODE2_RAW RW_RAW\nDATAFILE "d.bin" 00:02:00\nSTART\nDATAFILE "d.bin" #367200 00:10:00\n' >"$out/pregap-in-file"
printf 'CD_ROM_XA\nTRACK MODE2\nNO COPY\nISRC "ABCDE1234567"\nFILE "d\\"q.bin" #0 0\n' >"$out/mode2"
