#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated controller on a
# pseudo-terminal and runs `kyrenctl connect` against it. Extra arguments are
# passed to kyrenctl instead of "connect".
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh >/dev/null

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKR_BUILD_TESTS=OFF -DKR_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

BIN=build/release
if [ ! -x "$BIN/kyren-sim" ]; then
  echo "run.sh: kyren-sim is not built yet; kyrenctl is:"
  "$BIN/kyrenctl" --help
  exit 0
fi

PASSCODE=${KR_PASSCODE:-1234}
simout=$(mktemp)
"$BIN/kyren-sim" --pty --passcode "$PASSCODE" >"$simout" 2>&1 &
simpid=$!
trap 'kill $simpid 2>/dev/null || true; rm -f "$simout"' EXIT
for _ in $(seq 1 100); do
  [ -s "$simout" ] && break
  sleep 0.05
done
pty=$(head -n 1 "$simout")
echo "run.sh: kyren-sim serving on $pty (passcode $PASSCODE)"
if [ $# -eq 0 ]; then set -- connect; fi
"$BIN/kyrenctl" -p "$pty" -c "$PASSCODE" "$@"
