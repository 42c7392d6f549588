#!/bin/sh
# Turns the output of scripts/bench.sh (file $1) into docs/measurements.md:
# each "== title" a heading, tables as they are, other lines as code.
set -e
cat <<HEAD
# Measurements

Written by \`make bench\` (\`sh scripts/bench.sh build\`) on $(date -u +%Y-%m-%d),
$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; git keeps the earlier figures.
Figures vary with what else the machine runs: compare runs on one machine.
HEAD
awk '
  function close_code() { if (code) { print "```"; code = 0 } }
  /^== written to/ { next }
  /^== / { close_code(); print ""; print "## " substr($0, 4); print ""; next }
  /^\|/ { if (!table) { close_code(); print "" } table = 1; print; next }
  { table = 0 }
  /^[[:space:]]*$/ { next }
  { if (!code) { print "```"; code = 1 } print }
  END { close_code() }
' "$1"
