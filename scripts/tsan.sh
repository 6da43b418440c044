#!/usr/bin/env bash
# Builds the whole tree with ThreadSanitizer in build/tsan (the desktop program and its
# tests too) and runs every test there with ctest: the engine, shell, command line,
# simulator and production tests, and the window's tests on Qt's offscreen platform.
# A data race fails the test that shows it (halt_on_error) and its report is in ctest's
# output. Not part of ./test.sh: an instrumented build and run of the whole suite takes
# far longer than CI allows (the time of each phase is printed).
#   KR_JOBS       parallel compiles (default: the number of cores)
#   KR_TEST_JOBS  tests run at once (default: the number of cores)
#   KR_TSAN_GUI   OFF leaves the desktop program and its tests out (a shorter run)
#   Arguments after the options go to ctest (e.g. scripts/tsan.sh -R Transfer).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${KR_JOBS:-$(nproc)}
TEST_JOBS=${KR_TEST_JOBS:-$(nproc)}
start=$SECONDS

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKR_TSAN=ON -DKR_BUILD_GUI="${KR_TSAN_GUI:-ON}" -DKR_SHARED_LIBS=ON \
      -DKR_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$JOBS"
echo "== build: $((SECONDS - start)) s"

# second_deadlock_stack names both lock orders of a reported inversion; history_size
# keeps the older access of a race in view on the long-running engine thread.
# scripts/tsan.supp silences races inside system libraries that synchronise by means
# ThreadSanitizer does not see (pango's font loading thread).
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/tsan.supp}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run_start=$SECONDS
status=0
(cd build/tsan && ctest --output-on-failure -j "$TEST_JOBS" --timeout 900 "$@") || status=$?
echo "== tests: $((SECONDS - run_start)) s (total $((SECONDS - start)) s)"
exit $status
