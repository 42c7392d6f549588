#!/bin/bash
# Real-time timing of each part program and of the whole show, headless.
# For each: its length against the ideal (its length in virtual time, where
# drawing costs nothing), the mean retrace period, the 99th percentile of how
# late a wait woke, the retrace waits that woke after the next retrace had
# begun (missed frames), and the CPU used. Usage: scripts/timing.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
. "$(dirname "$0")/lateness.sh"
show=$build/show
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The retrace period, as device::TicksPerRetrace / device::TicksPerSecond
# give it: 800 dots x 449 lines of the 25.175 MHz pixel clock.
T_ns=$(awk 'BEGIN { printf "%.3f", 800 * 449 / 25.175e6 * 1e9 }')

ideal_s() {  # frames written in virtual time, times the retrace period
    rm -rf "$work/frames"
    (cd "$show" && ./korvalin-pc --frames "$work/frames" "$@" >/dev/null)
    ls "$work/frames" | wc -l | awk -v T="$T_ns" '{ printf "%.3f", $1 * T / 1e9 }'
}

run_timed() {  # trace program...: runs in real time; prints the CPU seconds the show used
    local trace=$1
    shift
    { cd "$show" && KORVALIN_TIMING="$trace" ./korvalin-pc --display none "$@" >/dev/null; times; } |
        awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

summarise() {  # name ideal trace cpu
    local waits p50 p99 max missed
    read -r waits p50 p99 max missed < <(lateness "$3")
    awk -v name="$1" -v ideal="$2" -v cpu="$4" -v T="$T_ns" -v p99="$p99" -v missed="$missed" '
        $2 == "retrace" { if (prev_d && ($3 - prev_d) > 0.5 * T && ($3 - prev_d) < 1.5 * T) { sum += $4 - prev_w; n++ }
                          prev_d = $3; prev_w = $4 }
        $2 == "run" && (first == "" || $3 < first) { first = $3 }
        $2 == "run" && $4 > last { last = $4 }
        $2 == "run" && $1 != "KORVALIN" && $7 > rss { rss = $7 }
        END {
            len = (last - first) / 1e9
            printf "| %-14s | %8.3f s | %8.3f s | %+6.2f %% | %s | %6.3f ms | %6d | %5.2f %% | %5.1f MiB |\n", name, len,
                   ideal, 100 * (len - ideal) / ideal, n ? sprintf("%9.5f ms", sum / n / 1e6) : "        -   ", p99, missed,
                   100 * cpu / len, rss / 1024
        }' "$3"
}

echo "| program        |   length   |   ideal    |  off     | mean period  | p99 late  | missed |  CPU    | peak RSS  |"
echo "|----------------|------------|------------|----------|--------------|-----------|--------|---------|-----------|"
for part in $("$build/tools/show_facts" files); do
    [ -x "$show/$part" ] || continue
    ideal=$(ideal_s "./$part")
    cpu=$(run_timed "$work/$part.trace" "./$part")
    summarise "$part" "$ideal" "$work/$part.trace" "$cpu"
done
ideal=$(ideal_s ./KORVALIN)
cpu=$(run_timed "$work/show.trace")
summarise "whole show" "$ideal" "$work/show.trace" "$cpu"
