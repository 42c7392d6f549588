# Sourced by the scripts that measure or picture the show under X.
#   start_xvfb WxH   starts a private X server with a screen of WxH (24-bit)
#                    and sets $xvfb (its pid) and $display (":N"); returns 1
#                    when none would start. Xvfb picks a free display number;
#                    one that loses the race for it to another server
#                    started at the same time is started again.
start_xvfb() {
  xvfb_file=$(mktemp)
  for _ in 1 2 3 4 5; do
    : >"$xvfb_file"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$xvfb_file" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -s "$xvfb_file" ] && break; kill -0 $xvfb 2>/dev/null || break; sleep 0.1; done
    if [ -s "$xvfb_file" ]; then
      display=:$(cat "$xvfb_file")
      rm -f "$xvfb_file"
      return 0
    fi
    kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null
  done
  rm -f "$xvfb_file"
  return 1
}
