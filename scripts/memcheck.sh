#!/bin/sh
# Runs every test program of a build under valgrind's memcheck: no error and
# no definitely or indirectly lost block may remain (possibly lost and
# still-reachable blocks are the dependencies' caches and are not counted).
# scripts/valgrind.supp names what is the dependencies' own, each with its
# reason. Each program runs whole in one process, the programs in parallel;
# the zedivi tool that tests start runs under memcheck too (a report makes
# it exit 86, which fails its test), the system's programs do not. The tool
# allocates through mimalloc, which memcheck is told to watch as it watches
# the C library's malloc; mimalloc answers new, delete[] and free at one
# address, which memcheck would take for mismatched frees, so those are not
# reported here (ASan's build, make sanitize, still reports them).
#
#   sh scripts/memcheck.sh BUILD_DIR [JOBS]
#
# MEMCHECK_FILTER is a gtest filter applied to every program (default: all
# tests). A log per program goes to BUILD_DIR/memcheck/; the tail of each
# failing one is printed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--one" ]; then
    program=$2
    out=$3
    name=$(basename "$program")
    log="$out/$name.log"
    start=$(date +%s)
    status=0
    (cd "$(dirname "$program")" &&
        valgrind -q --tool=memcheck --error-exitcode=86 --leak-check=full \
            --trace-children=yes --trace-children-skip='/usr/*,/bin/*' \
            --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
            --soname-synonyms=somalloc='*mimalloc*' --show-mismatched-frees=no \
            --num-callers=40 --suppressions="$root/scripts/valgrind.supp" --gen-suppressions=all \
            "./$name" --gtest_filter="${MEMCHECK_FILTER:-*}" >"$log" 2>&1) || status=$?
    echo "$name: exit $status, $(($(date +%s) - start)) s" >>"$out/summary"
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        echo "memcheck: $name failed (exit $status, log: $log)"
    fi
    exit 0
fi

build=${1:-build}
jobs=${2:-2}
mkdir -p "$build/memcheck"
out=$(cd "$build/memcheck" && pwd)
rm -f "$out"/*.log "$out/summary"

# Tests that bound a child's address space or time read this to widen the
# bounds: valgrind's own mappings count against the limit, and code runs
# tens of times slower.
export ZEDIVI_TEST_UNDER_VALGRIND=1

# The largest programs (the most tests) first, so that the jobs overlap best.
programs=$(find "$build/tests" -type f -name 'test_*' -perm -u+x -printf '%s %p\n' | sort -rn | cut -d' ' -f2)
[ -n "$programs" ] || { echo "memcheck: no test programs under $build/tests" >&2; exit 1; }
printf '%s\n' $programs | xargs -P "$jobs" -I{} sh "$0" --one {} "$out"

sort "$out/summary"
if grep -qv ': exit 0,' "$out/summary"; then
    echo "memcheck: errors or leaks (logs in $out)" >&2
    exit 1
fi
echo "memcheck: no errors, no definite or indirect leaks"
