#!/usr/bin/env bash
# Writes seed file lists for the file list fuzzer into the folder $1: entry lines, "|" lines,
# long descriptions, short lines, Ctrl-Z and mixed line ends.
set -euo pipefail
out=$1
mkdir -p "$out"
printf 'PROG1.ZIP      12345  01-02-94  A short description\r\n' >"$out/short"
printf 'PROG2.ZIP      12345  01-02-94  A long description that runs on and on past the forty characters of a piece\r\n                                 | and a continuation line of more text\r\n' >"$out/wrap"
printf 'SHORT\r\n\r\nX.ZIP  1\n|\rNOBLANKSNOBLANKSNOBLANKSNOBLANKSNOBLANKSNOBLANKSNOBLANKSNOBLANKS\r\n\x1atrailing' >"$out/edges"
