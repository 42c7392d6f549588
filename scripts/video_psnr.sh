#!/bin/sh
# The .mp4's quality: records the whole show and its --frames, then prints
# the file's size and the PSNR of the decoded video (BT.709 to RGB) against
# the frames blown up the same way (nearest neighbour to 1280x800), over
# every frame, by FFmpeg's psnr filter. Usage: scripts/video_psnr.sh [BUILD]
set -e
show=$(cd "${1:-build}/show" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$show" && ./korvalin-pc --record "$work/show.mp4" 2>/dev/null && ./korvalin-pc --frames "$work/frames" >/dev/null 2>&1)
echo "size    $(stat -c %s "$work/show.mp4") bytes"
# The reference goes through a pipe as raw RGB, so that the text screen's
# 640x400 frames are scaled on their own without resetting the comparison.
ffmpeg -v error -framerate 70 -i "$work/frames/%06d.png" -vf scale=1280:800:flags=neighbor,format=rgb24 \
    -f rawvideo - |
  ffmpeg -nostats -i "$work/show.mp4" -f rawvideo -pix_fmt rgb24 -s 1280x800 -framerate 70 -i - -lavfi \
    "[0:v]scale=in_color_matrix=bt709:in_range=tv,format=rgb24,settb=1/70,setpts=N[a];[1:v]settb=1/70,setpts=N[b];[a][b]psnr" \
    -f null - 2>&1 | grep -o "PSNR.*"
