#!/usr/bin/env bash
# `kyrenctl gi monitor --json` against kyren-sim for a long time: resident memory, open
# descriptors and threads of the kyrenctl process after a warm-up and near the end, and
# the updates received against the controller's readings sent (one every PERIOD ms).
# Fails (exit 1) when memory grew by 1 MB or more, a descriptor or a thread was added, or
# a reading was lost (the simulator's inputs 11 and 12 count its readings).
# Usage: bench/gi_monitor_soak.sh [BUILD_DIR] [SECONDS | --hours H] [PERIOD_MS]
#   defaults: build/debug, 180 s, 200 ms. A sanitizer build's figures are taken with its
#   quarantine off (freed memory is not held back), so memory growth is the program's own.
set -euo pipefail
BIN=$(cd "${1:-build/debug}" && pwd)
SECONDS_RUN=${2:-180} PERIOD=${3:-200}
if [[ $SECONDS_RUN == --hours ]]; then SECONDS_RUN=$(( ${3:?--hours needs a number} * 3600 )); PERIOD=${4:-200}; fi
PASS=24680
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; kill $ctl 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0
mkdir -p "$work/home"
"$BIN/kyren-sim" --pty --passcode "$PASS" --gi-period-ms "$PERIOD" --firmware 3.121 >"$work/sim.out" 2>/dev/null &
sim=$!
for _ in $(seq 1 100); do pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true); [[ $pty == /dev/* ]] && break; sleep 0.05; done
"$BIN/kyrenctl" -p "$pty" -c "$PASS" gi monitor --seconds "$SECONDS_RUN" --json >"$work/updates" 2>"$work/err" &
ctl=$!
started=$(date +%s.%N)

sample() {  # RSS kB, descriptors, threads of the monitor
  local rss threads fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$ctl/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$ctl/status")
  fds=$(ls "/proc/$ctl/fd" | wc -l)
  echo "$rss $fds $threads"
}
warm=$(( SECONDS_RUN / 10 < 10 ? 10 : SECONDS_RUN / 10 ))
sleep "$warm"
read -r rss0 fds0 thr0 < <(sample)
lines0=$(wc -l <"$work/updates")
sleep $(( SECONDS_RUN - warm - 5 ))
read -r rss1 fds1 thr1 < <(sample)
lines1=$(wc -l <"$work/updates")
status=0
wait "$ctl" || status=$?
ended=$(date +%s.%N)
expected=$(awk -v a="$lines0" -v s="$(( SECONDS_RUN - warm - 5 ))" -v p="$PERIOD" 'BEGIN { printf "%d", s * 1000 / p }')
got=$(( lines1 - lines0 ))
# The simulator's inputs 11 and 12 count the readings (bits 0 and 1): a step other than one
# between two updates is a reading lost.
lost=$(grep -o '!11=[01] .*!12=[01]' "$work/updates" | sed -E 's/!11=([01]).*!12=([01])/\1 \2/' |
  awk '{ c = $1 + 2 * $2; if (NR > 1) lost += (c - p + 3) % 4; p = c } END { print lost + 0 }')
printf 'monitor %d s (ran %.0f s), exit %d; after %d s: RSS %d kB, %d descriptors, %d threads; 5 s before the end: RSS %d kB, %d descriptors, %d threads\n' \
  "$SECONDS_RUN" "$(awk -v s="$started" -v e="$ended" 'BEGIN { print e - s }')" "$status" "$warm" \
  "$rss0" "$fds0" "$thr0" "$rss1" "$fds1" "$thr1"
printf 'growth: %+d kB, %+d descriptors, %+d threads; %d updates in all, %d readings lost (between the samples %d updates, %d at exactly %d ms)\n' \
  $(( rss1 - rss0 )) $(( fds1 - fds0 )) $(( thr1 - thr0 )) "$(wc -l <"$work/updates")" "$lost" "$got" "$expected" "$PERIOD"
fail=0
(( status == 0 )) || { echo "the monitor failed:"; tail -n 3 "$work/err"; fail=1; }
(( rss1 - rss0 < 1024 && fds1 == fds0 && thr1 == thr0 )) || fail=1
(( lost == 0 )) || { echo "updates were lost"; fail=1; }
exit $fail
