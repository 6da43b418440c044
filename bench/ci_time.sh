#!/usr/bin/env bash
# Times CI as a fresh machine would run it: clones REV (default HEAD) into a new folder,
# runs .ci/run there, and prints the time of each phase (first run, install, fuzz, build,
# tests), the whole run, the ten slowest tests and, with --rebuild, the time to rebuild
# after touching one engine source file.
#   --cold     a new, empty compiler cache (as on a fresh machine); otherwise the
#              user's cache is used, as a second CI run on the same machine would
#   --keep     keep the clone (its path is printed)
# Usage: bench/ci_time.sh [--cold] [--rebuild] [--keep] [REV]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
COLD=0; REBUILD=0; KEEP=0; REV=HEAD
for a in "$@"; do
  case "$a" in
    --cold) COLD=1 ;;
    --rebuild) REBUILD=1 ;;
    --keep) KEEP=1 ;;
    -*) echo "usage: $0 [--cold] [--rebuild] [--keep] [REV]"; exit 2 ;;
    *) REV=$a ;;
  esac
done
work=$(mktemp -d /tmp/kr-ci-time.XXXXXX)
[ "$KEEP" = 1 ] || trap 'rm -rf "$work"' EXIT
git clone -q "$ROOT" "$work/clone"
git -C "$work/clone" checkout -q "$REV"
if [ "$COLD" = 1 ]; then export CCACHE_DIR="$work/ccache"; mkdir -p "$CCACHE_DIR"; fi
log="$work/ci.log"
echo "ci_time: running .ci/run on $(git -C "$work/clone" rev-parse --short HEAD) in $work/clone" \
     "($([ "$COLD" = 1 ] && echo "empty compiler cache" || echo "compiler cache as it is"))"
start=$SECONDS
set +e
(cd "$work/clone" && CI=true bash .ci/run </dev/null >"$log" 2>&1)
rc=$?
set -e
total=$((SECONDS - start))
echo "ci_time: .ci/run exit $rc in $total s ($((total / 60)) min $((total % 60)) s)"
grep -E '^== phase ' "$log" | sed 's/^== phase /  /'
grep -E 'Total Test time' "$log" | sed 's/^/  tests: /'
grep -E 'tests passed|tests failed' "$log" | tail -n 1 | sed 's/^/  /'
echo "ci_time: the ten slowest tests"
grep -E 'Test +#[0-9]+: ' "$log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' \
  | sort -rn | head -n 10 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
if [ "$REBUILD" = 1 ] && [ -d "$work/clone/build/debug" ]; then
  touch "$work/clone/src/link/LinkTcp.cpp"
  t0=$SECONDS
  cmake --build "$work/clone/build/debug" -j "$(nproc)" >/dev/null
  echo "ci_time: rebuild after touching src/link/LinkTcp.cpp: $((SECONDS - t0)) s"
fi
[ "$rc" = 0 ] || { echo "ci_time: the run failed; its log ends:"; tail -n 30 "$log"; }
[ "$KEEP" = 1 ] && echo "ci_time: kept $work"
exit "$rc"
