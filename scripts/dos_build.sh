#!/bin/sh
# dos_build.sh: builds the show as DOS programs into BUILD/dos (make dos).
#   sh scripts/dos_build.sh BUILD [JOBS]
# The CMake tree is BUILD/dos-tree, configured with cmake/dos-toolchain.cmake.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "$1" && cd "$1" && pwd)
cmake -S "$root" -B "$build/dos-tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/dos-toolchain.cmake" \
  -DKORVALIN_DOS_DIR="$build/dos" >/dev/null
cmake --build "$build/dos-tree" -j"${2:-$(nproc)}" -- --no-print-directory
