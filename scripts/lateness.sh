# Sourced by bench.sh and timing.sh: how late the real-time waits of
# KORVALIN_TIMING traces woke.
#   lateness TRACE...   prints "waits p50 p99 max missed": the waits, their
#                       lateness in ms at the median, the 99th percentile and
#                       the worst, and the retrace waits that woke after the
#                       next retrace had begun (the run lines' count); the
#                       host's seek lines in the same file are no waits
lateness() {
    missed=$(awk '$2 == "run" { m += $8 } END { print m + 0 }' "$@")
    awk '$2 == "retrace" || $2 == "delay" || $2 == "loop" { print $4 - $3 }' "$@" | sort -n |
        awk -v missed="$missed" '
            function at(q,   i) { i = int(NR * q); if (i < 1) i = 1; return v[i] / 1e6 }
            { v[NR] = $1 }
            END { if (NR) printf "%d %.3f %.3f %.3f %d\n", NR, at(0.5), at(0.99), v[NR] / 1e6, missed
                  else print "0 0 0 0 " missed }'
}
