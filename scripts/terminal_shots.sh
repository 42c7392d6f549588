#!/bin/sh
# Screenshots of the terminal view at 80x24 cells: the point cloud and the
# cube in xterm (the 10x20 fixed font, white background by default) under
# Xvfb, taken a few seconds into each part.
#   scripts/terminal_shots.sh [BUILD] [OUT_DIR]    (default: build docs)
set -e
. "$(dirname "$0")/xvfb.sh"
BUILD=$(cd "${1:-build}" && pwd)
OUT=$(mkdir -p "${2:-docs}" && cd "${2:-docs}" && pwd)
WORK=$(mktemp -d /tmp/korvalin-shots-XXXXXX)
start_xvfb 1600x1000 || { echo "terminal_shots.sh: Xvfb did not start" >&2; exit 1; }
XVFB=$xvfb
trap 'kill $XVFB 2>/dev/null; rm -rf "$WORK"' EXIT
export DISPLAY=$display
cd "$BUILD/show"
FONT=-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1

# shot PART SECONDS NAME [OPTIONS]
shot() {
  xterm -fn "$FONT" -geometry 80x24+0+0 -title "$3" \
    -e ./korvalin-pc --display terminal $4 "./KORVALIN.$1" &
  term=$!
  sleep "$2"
  id=$(xwininfo -root -tree | awk -v t="\"$3\":" '$2 == t { print $1; exit }')
  xwd -id "$id" -silent | convert xwd:- "$OUT/$3.png"
  wait $term
  echo "$OUT/$3.png"
}
shot 004 6 terminal-cloud
shot 005 9 terminal-cube
