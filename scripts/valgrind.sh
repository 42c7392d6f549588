#!/bin/sh
# The whole show in virtual time under valgrind's memcheck, every process of
# it traced; fails if any of them reports an error. Usage: scripts/valgrind.sh [BUILD]
set -e
build=$(cd "${1:-build}" && pwd)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# valgrind looks a program named without a slash up on PATH, as the launcher's
# parts are: the show's own directory goes first.
(cd "$build/show" && PATH=".:$PATH" valgrind -q --trace-children=yes --log-file="$logs/%p.log" \
    ./korvalin-pc --virtual-time)
if [ -n "$(cat "$logs"/*.log)" ]; then
    cat "$logs"/*.log
    echo "valgrind: errors in the show" >&2
    exit 1
fi
echo "valgrind: the whole show ran clean ($(ls "$logs" | wc -l) processes)"
