#!/bin/bash
# The contact sheet of the show: one telling frame of each part program,
# taken from `korvalin-pc --frames` (virtual time, so the same frame every
# run), shown at 4:3 (5x6 blocks, then one smoothing step down to a tile)
# and labelled. Needs ImageMagick. Usage: scripts/contact_sheet.sh [BUILD] [OUT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-docs/contact-sheet.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# part  frame  what it shows
parts=(
  "001 585  title card"
  "002 948  scroller"
  "003 300  filled quad"
  "004 600  point cloud"
  "005 1200 wire cube"
  "006 1103 dot lattice A"
  "007 189  dot lattice B"
)
tiles=()
for row in "${parts[@]}"; do
  read -r part frame what <<<"$row"
  (cd "$build/show" && ./korvalin-pc --frames "$work/$part" "./KORVALIN.$part" >/dev/null)
  tile=$work/tile-$part.png
  convert "$work/$part/$(printf %06d "$frame").png" -scale 1600x1200! -filter triangle -resize 480x360! "$tile"
  tiles+=(-label "KORVALIN.$part · $what · frame $frame" "$tile")
done
montage "${tiles[@]}" -tile 4x2 -geometry +6+6 -background '#202020' -fill '#d0d0d0' -font DejaVu-Sans -pointsize 15 -depth 8 "$out"
echo "$out"
