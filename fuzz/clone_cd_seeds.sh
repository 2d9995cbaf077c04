#!/usr/bin/env bash
# Writes seed control files for the CloneCD fuzzer into the folder $1: a data disc with its
# table of contents, a disc whose first track is audio, and one without track sections.
set -euo pipefail
out=$1
mkdir -p "$out"
printf '[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\nDataTracksScrambled=0\r\n[Entry 0]\r\nSession=1\r\nPoint=0xa2\r\nPLBA=4500\r\n[Entry 1]\r\nSession=1\r\nPoint=0x01\r\nControl=0x04\r\nPLBA=0\r\n[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n' >"$out/data"
printf '[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=0\nINDEX 1=0\n[TRACK 2]\nMODE=2\nINDEX 0=75\nINDEX 1=225\n' >"$out/audio-first"
printf '[CloneCD]\n[Entry 0]\nPoint=0x01\nControl=0x04\nPLBA=0\n[Entry 1]\nPoint=2\nControl=0\nPLBA=-150\n' >"$out/entries"
