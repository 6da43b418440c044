#!/usr/bin/env bash
# Installs what is missing, builds everything in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer (the desktop program too), runs each fuzz target for a
# bounded time, then runs every test with ctest (the window's on Qt's offscreen
# platform). The last lines are ctest's summary.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

JOBS=${KR_JOBS:-$(nproc)}
FUZZ_SECONDS=${KR_FUZZ_SECONDS:-15}

if compgen -G "fuzz/*.cpp" >/dev/null; then
  echo "== fuzz targets (clang, ${FUZZ_SECONDS}s each)"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ -DKR_BUILD_FUZZ=ON >/dev/null
  cmake --build build/fuzz -j "$JOBS"
  for f in build/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f"); name=${name#fuzz_}
    corpus="build/fuzz/corpus/$name"; mkdir -p "$corpus"
    seeds=(); [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    echo "-- fuzz $name"
    "$f" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
         "$corpus" "${seeds[@]}" 2>build/fuzz/$name.log \
      || { tail -n 40 build/fuzz/$name.log; echo "fuzz target $name failed"; exit 1; }
  done
fi

echo "== build (Debug, ASan + UBSan)"
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKR_SANITIZE=ON -DKR_BUILD_GUI=ON >/dev/null
cmake --build build/debug -j "$JOBS"

echo "== tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/debug
ctest --output-on-failure -j "$JOBS" --timeout 300
