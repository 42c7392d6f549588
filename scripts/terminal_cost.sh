#!/bin/sh
# The terminal view's CPU: korvalin-pc's user and system seconds over the
# point cloud (KORVALIN.004, 14.3 s in real time), less what the same run
# costs with --display none, per second of show. Symbols in a tmux pane,
# sixel in xterm (as a VT340, cells of 10x20 pixels) under Xvfb, each at
# 80x24 and 200x60 cells.
#   scripts/terminal_cost.sh [BUILD]
set -e
. "$(dirname "$0")/xvfb.sh"
BUILD=$(cd "${1:-build}" && pwd)
SHOW="$BUILD/show"
PART=./KORVALIN.004
SECONDS_OF_SHOW=14.27
WORK=$(mktemp -d /tmp/korvalin-cost-XXXXXX)
trap 'tmux -S "$WORK/socket" kill-server 2>/dev/null || true; [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null; rm -rf "$WORK"' EXIT

# cpu FILE: the user + system seconds /usr/bin/time wrote there.
cpu() { awk '{ print $1 + $2 }' "$1"; }

cd "$SHOW"
/usr/bin/time -o "$WORK/none" -f "%U %S" ./korvalin-pc --display none $PART
NONE=$(cpu "$WORK/none")

# In tmux: a pane of COLSxROWS runs the view, the time goes to a file.
tmux_run() {
  tmux -S "$WORK/socket" -f /dev/null new-session -d -x "$1" -y "$2" -c "$SHOW" \
    "/usr/bin/time -o $WORK/t -f '%U %S' ./korvalin-pc --display terminal $3 $PART; touch $WORK/done"
  while [ ! -e "$WORK/done" ]; do sleep 0.2; done
  rm -f "$WORK/done"
  cpu "$WORK/t"
}

# In xterm under Xvfb, answering the attribute query as a VT340 does (sixel).
xterm_run() {
  DISPLAY=$DISPLAY_NAME xterm -fn -misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1 -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -geometry "$1x$2" \
    -e sh -c "/usr/bin/time -o $WORK/t -f '%U %S' ./korvalin-pc --display terminal $3 $PART"
  cpu "$WORK/t"
}

start_xvfb 2200x1400 || { echo "terminal_cost.sh: Xvfb did not start" >&2; exit 1; }
XVFB=$xvfb DISPLAY_NAME=$display

printf '%-28s %10s %10s\n' "CPU seconds a second" 80x24 200x60
row() {
  name=$1; shift
  a=$("$@" 80 24); b=$("$@" 200 60)
  awk -v n="$name" -v a="$a" -v b="$b" -v none="$NONE" -v s=$SECONDS_OF_SHOW \
    'BEGIN { printf "%-28s %10.3f %10.3f\n", n, (a - none) / s, (b - none) / s }'
}
sym() { tmux_run "$1" "$2" ""; }
six() { xterm_run "$1" "$2" ""; }
row "symbols, tmux" sym
row "sixel, xterm -ti vt340" six
echo "(--display none: $NONE s for the part)"
