#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer (the desktop program too), runs each fuzz target for a
# bounded time, then runs every test with ctest (the window's on Qt's offscreen
# platform). Each phase says how long it took; the last lines are ctest's summary.
#   KR_JOBS          parallel compiles (default: the number of cores)
#   KR_TEST_JOBS     tests run at once (default: twice the cores: most tests wait on a
#                    simulated line or a pseudo-terminal, not on the processor; at three and
#                    four times the cores, tests with real-time windows were seen to miss them)
#   KR_FUZZ_SECONDS  time per fuzz target (default 15; 0 builds the targets only)
set -euo pipefail
cd "$(dirname "$0")"

phase_start=$SECONDS
phase() {  # phase NAME: closes the phase before (with its time) and opens the next
  if [ -n "${phase_name:-}" ]; then echo "== phase $phase_name: $((SECONDS - phase_start)) s"; fi
  phase_name=$1; phase_start=$SECONDS
  echo "== $1"
}

phase install
./scripts/install-deps.sh

JOBS=${KR_JOBS:-$(nproc)}
TEST_JOBS=${KR_TEST_JOBS:-$((2 * $(nproc)))}
FUZZ_SECONDS=${KR_FUZZ_SECONDS:-15}

if compgen -G "fuzz/*.cpp" >/dev/null; then
  phase "fuzz (clang, ${FUZZ_SECONDS}s each)"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DKR_BUILD_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j "$JOBS"
  # Targets run side by side, one a core: each is single-threaded.
  fuzz_one() {
    local f=$1 name corpus seeds=()
    name=$(basename "$f"); name=${name#fuzz_}
    corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    "$f" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
         "$corpus" "${seeds[@]}" 2>"build/fuzz/$name.log" \
      || { tail -n 40 "build/fuzz/$name.log"; echo "fuzz target $name failed"; return 1; }
    echo "-- fuzz $name: ${FUZZ_SECONDS}s, no failure"
  }
  if [ "$FUZZ_SECONDS" -gt 0 ]; then
    export -f fuzz_one; export FUZZ_SECONDS
    find build/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | sort \
      | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$1"' _ {} || { echo "fuzzing failed"; exit 1; }
  fi
fi

phase "build (Debug, ASan + UBSan)"
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKR_SANITIZE=ON -DKR_BUILD_GUI=ON \
      -DKR_SHARED_LIBS=ON >/dev/null
cmake --build build/debug -j "$JOBS"

phase tests  # ctest's own "Total Test time" line gives this phase's time
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/debug
exec ctest --output-on-failure -j "$TEST_JOBS" --timeout 300
