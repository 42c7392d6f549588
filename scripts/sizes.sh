#!/bin/sh
# The host's largest files and functions, against the house limits (about
# 300 lines a file, 60 a function). Functions are measured by ctags from
# their first line to their closing brace; data tables are no functions and
# a file that is one table is left out. Tests are not the host's code.
#   scripts/sizes.sh [N]    the N largest of each (default 5)
set -e
cd "$(dirname "$0")/.."
N=${1:-5}
DATA_TABLES="services/core/font8x8.cpp"
FILES=$(find monitor device services -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print;
        ls web/*.cpp)
FILES=$(for f in $FILES; do case " $DATA_TABLES " in *" $f "*) ;; *) echo "$f" ;; esac; done | sort)

echo "largest files (lines):"
wc -l $FILES | grep -v ' total$' | sort -rn | head -n "$N" |
  awk '{ printf "  %5d  %s%s\n", $1, $2, ($1 > 300 ? "  over 300" : "") }'

echo "largest functions (lines):"
ctags -x --_xformat='%n %e %F %N' --kinds-c++=f --fields=+ne --language-force=c++ -o - $FILES |
  awk '$4 !~ /^__anon/ { print $2 - $1 + 1, $3 ":" $1, $4 }' | sort -rn | head -n "$N" |
  awk '{ printf "  %5d  %s %s%s\n", $1, $2, $3, ($1 > 60 ? "  over 60" : "") }'
