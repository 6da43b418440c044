#!/usr/bin/env bash
# Whole-command time of `kyrenctl download timeperiods` against kyren-sim, as a ratio of
# the time the work itself needs: login and transfer (from the port's opening to the
# set's arrival, read off the connection log) plus the engine's pause after logout.
# Usage: bench/command_time.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BIN=${1:-build/release}
RUNS=${2:-5}
LOGOUT_PAUSE=4.0
simout=$(mktemp); log=$(mktemp); work=$(mktemp -d)
"$BIN/kyren-sim" --pty --passcode 1234 >"$simout" 2>/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$simout" "$log" "$work"' EXIT
for _ in $(seq 1 100); do pty=$(head -n 1 "$simout" 2>/dev/null || true); [[ $pty == /dev/* ]] && break; sleep 0.05; done
secs() { awk -F'[:. ]' '{print $1*3600+$2*60+$3+$4/1000; exit}'; }
total=0
for i in $(seq 1 "$RUNS"); do
  start=$(date +%s.%N)
  "$BIN/kyrenctl" -v -p "$pty" -c 1234 download timeperiods -o "$work/tp.txt" >/dev/null 2>"$log"
  end=$(date +%s.%N)
  opened=$(grep -m1 " opened" "$log" | secs)
  arrived=$(grep -m1 "time periods data received" "$log" | secs)
  ratio=$(awk -v s="$start" -v e="$end" -v o="$opened" -v a="$arrived" -v p="$LOGOUT_PAUSE" \
      'BEGIN { printf "%.3f", (e - s) / ((a - o) + p) }')
  echo "run $i: command $(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.2f", e-s}') s, ratio $ratio"
  total=$(awk -v t="$total" -v r="$ratio" 'BEGIN { print t + r }')
done
awk -v t="$total" -v n="$RUNS" 'BEGIN { printf "mean ratio %.3f over %d runs (target under 1.1)\n", t / n, n }'
