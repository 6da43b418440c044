#!/usr/bin/env bash
# Installs what running needs and is missing (saying what), builds kyrenctl and kyren-sim,
# starts the simulated controller on a pseudo-terminal with the example data sets of
# share/kyren-sim/ and, with a display and no arguments, opens the desktop program
# kyrenlink preset to it (Ctrl+L connects, Ctrl+Q logs out and quits); without a display
# it runs `kyrenctl connect` against it, with the connection log shown.
# Extra arguments are passed to kyrenctl (after -p and -c) instead of "-v connect", e.g.
# `./run.sh download callpoints -o cp.txt` (the file is written in the current folder) or
# `./run.sh terminal` to type into the simulated controller's menus.
# KR_PASSCODE sets the passcode (default 1234).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)

"$ROOT/scripts/install-deps.sh" --run

GUI=OFF; TARGETS=(kyrenctl kyren-sim)
if [ $# -eq 0 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then GUI=ON; TARGETS+=(kyrenlink); fi
echo "run.sh: building ${TARGETS[*]} in build/release"
cmake -S "$ROOT" -B "$ROOT/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKR_BUILD_TESTS=OFF -DKR_BUILD_BENCH=OFF -DKR_BUILD_GUI=$GUI >/dev/null
cmake --build "$ROOT/build/release" -j "$(nproc)" --target "${TARGETS[@]}"

BIN="$ROOT/build/release"
EXAMPLES="$ROOT/share/kyren-sim"
PASSCODE=${KR_PASSCODE:-1234}
simout=$(mktemp)
"$BIN/kyren-sim" --pty --passcode "$PASSCODE" \
    --call-points "$EXAMPLES/callpoints.txt" --incoming-numbers "$EXAMPLES/incoming.txt" \
    --entry-codes "$EXAMPLES/entrycodes.txt" --time-periods "$EXAMPLES/timeperiods.txt" \
    --display-messages "$EXAMPLES/messages.txt" --log-entries 50 >"$simout" 2>&1 &
simpid=$!
trap 'kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; rm -f "$simout"' EXIT
pty=""
for _ in $(seq 1 100); do
  pty=$(head -n 1 "$simout" 2>/dev/null || true)
  case "$pty" in /dev/*) break ;; esac
  if ! kill -0 "$simpid" 2>/dev/null; then break; fi
  sleep 0.05
done
case "$pty" in
  /dev/*) ;;
  *) echo "run.sh: kyren-sim did not start:"; cat "$simout"; exit 1 ;;
esac
echo "run.sh: kyren-sim serving on $pty (passcode $PASSCODE) with the example data sets"
if [ "$GUI" = ON ]; then
  echo "run.sh: starting kyrenlink (Ctrl+L: connect and login, Ctrl+Q: logout and quit)"
  set +e
  "$BIN/kyrenlink" -p "$pty" -c "$PASSCODE"
  rc=$?
  set -e
  echo "run.sh: kyrenlink exit code $rc"
  exit "$rc"
fi
if [ $# -eq 0 ]; then set -- -v connect; fi
set +e
"$BIN/kyrenctl" -p "$pty" -c "$PASSCODE" "$@"
rc=$?
set -e
echo "run.sh: kyrenctl exit code $rc"
exit "$rc"
