#!/usr/bin/env bash
# Remakes docs/window.png, the README's picture of the window: kyrenlink in the dark theme,
# logged in to kyren-sim (with the example data sets of share/kyren-sim/), on a virtual
# display of its own (xvfb-run, with openbox to manage the window), keyed with xdotool and
# grabbed with ImageMagick's import. The user's settings are not touched: the run keeps
# its own in a temporary folder. Not part of CI.
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT.png]
#   defaults: build/debug (kyrenlink, kyrenctl and kyren-sim built) and docs/window.png
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "${1:-$ROOT/build/debug}" && pwd)
OUT=${2:-$ROOT/docs/window.png}
case "$OUT" in /*) ;; *) OUT="$PWD/$OUT" ;; esac
SIZE=1368x734   # the window's default size

if [ "${KR_SCREENSHOT_INNER:-}" != 1 ]; then
  for tool in xvfb-run openbox xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing (apt-get install xvfb openbox xdotool imagemagick)"; exit 1; }
  done
  for p in kyrenlink kyrenctl kyren-sim; do
    [ -x "$BIN/$p" ] || { echo "screenshot.sh: $BIN/$p is not built (cmake --build $BIN --target $p)"; exit 1; }
  done
  exec env KR_SCREENSHOT_INNER=1 xvfb-run -a -s "-screen 0 ${SIZE%x*}x$((${SIZE#*x} + 40))x24" "$0" "$BIN" "$OUT"
fi

# Inside the virtual display from here on.
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
export KYRENLINK_NO_DIALOGS=1

openbox >/dev/null 2>&1 &
pids+=($!)

ex="$ROOT/share/kyren-sim"
"$BIN/kyren-sim" --pty --passcode 1234 --serial 102345 \
    --call-points "$ex/callpoints.txt" --incoming-numbers "$ex/incoming.txt" \
    --entry-codes "$ex/entrycodes.txt" --time-periods "$ex/timeperiods.txt" \
    --display-messages "$ex/messages.txt" --log-entries 50 >"$work/sim.out" 2>&1 &
pids+=($!)
pty=""
for _ in $(seq 1 100); do
  pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
  case "$pty" in /dev/*) break ;; esac
  sleep 0.1
done
case "$pty" in /dev/*) ;; *) echo "screenshot.sh: kyren-sim did not start"; cat "$work/sim.out"; exit 1 ;; esac

# The dark theme, no splash screen, the window at the display's size from its top left.
"$BIN/kyrenctl" settings set Window/Theme 1 >/dev/null
"$BIN/kyrenctl" settings set Topic/ShowSplash 0 >/dev/null

"$BIN/kyrenlink" -p "$pty" -c 1234 >"$work/kyrenlink.out" 2>&1 &
pids+=($!)
win=$(xdotool search --sync --onlyvisible --name '^Ky-Ren Link' | head -n 1)
xdotool windowactivate --sync "$win"
xdotool windowmove "$win" 0 0 windowsize "$win" "${SIZE%x*}" "${SIZE#*x}"
sleep 1
xdotool key --window "$win" ctrl+l   # Connection > Connect and login
# Logged in once the status strip has read the controller: give the dialogue its time.
sleep 8
import -window "$win" "$OUT"
xdotool key --window "$win" ctrl+shift+l   # log out before the window goes
sleep 3
echo "screenshot.sh: wrote $OUT"
