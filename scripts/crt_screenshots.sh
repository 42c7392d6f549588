#!/bin/bash
# The CRT look beside sharp: the title card, the scroller and the cube at
# 1280x960 and 2560x1920 as the window draws them without a graphics card
# (the same bytes as the page), from `korvalin-pc --frames` (virtual time,
# so the same frame every run). Usage: scripts/crt_screenshots.sh [BUILD] [OUT]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-docs/crt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# part  frame  name
for row in "001 585 card" "002 948 scroller" "005 1200 cube"; do
  read -r part frame name <<<"$row"
  (cd "$build/show" && ./korvalin-pc --frames "$work/$part" "./KORVALIN.$part" >/dev/null)
  for size in 1280x960 2560x1920; do
    for scale in sharp crt; do
      "$build/monitor/tests/look" "$work/$part/$(printf %06d "$frame").png" $scale $size "$out/$name-$scale-$size.png"
    done
  done
done
ls "$out"
