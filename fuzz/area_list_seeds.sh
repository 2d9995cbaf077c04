#!/usr/bin/env bash
# Writes seed area lists for the area list fuzzer into the folder $1.
set -euo pipefail
out=$1
mkdir -p "$out"
printf "Night Owl's V17 File Areas\r\nGames - Arcade                  001A\r\nUtilities - Disk                002A\r\n" >"$out/v17"
printf "Night Owl's V18\r\n" >"$out/v18"
printf "no header here\r\n\r\n" >"$out/none"
printf "  Night Owl's x12\nlast line without end" >"$out/lf"
