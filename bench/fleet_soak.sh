#!/usr/bin/env bash
# Many IP sites backed up at once: SITES simulated controllers listening for the PC as
# TCP/IP client, `kyrenctl fleet run --jobs JOBS -- download-all` over all of them.
# Prints one site's time alone, the fleet's wall time, the ratio
#   wall / (one site x SITES / JOBS)      (1.0: as fast as JOBS links at once can be)
# and, with --serial, the same list run one site after another and wall / serial time.
# Every site's report row must be "ok" with its own serial number and its backup there.
# --faults: one site drops its connection in the middle of the download and another
# controller restarts (killed and started again on its port) while the fleet runs; those
# two must be reported failed and every other site done.
# Usage: bench/fleet_soak.sh [BUILD_DIR] [SITES] [JOBS] [--serial] [--faults]
#   defaults: build/debug 50 8
set -euo pipefail
BIN=$(cd "${1:-build/debug}" && pwd)
SITES=${2:-50} JOBS=${3:-8}
shift $(( $# < 3 ? $# : 3 ))
SERIAL=0 FAULTS=0
for a in "$@"; do
  case $a in --serial) SERIAL=1 ;; --faults) FAULTS=1 ;; *) echo "unknown option $a" >&2; exit 2 ;; esac
done
PASS=24680
work=$(mktemp -d)
cleanup() {
  for f in "$work"/*.pid; do [[ -f $f ]] && kill "$(cat "$f")" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home KYREN_PASSCODE=$PASS
mkdir -p "$work/home"

# start_sim INDEX PORT [EXTRA...]: a controller with serial number 500000+INDEX on PORT (0:
# any); its port goes to ports[INDEX], its process id to sim INDEX.pid
start_sim() {
  local i=$1 port=$2 line; shift 2
  "$BIN/kyren-sim" --passcode "$PASS" --serial $((500000 + i)) --tcp-listen "$port" "$@" >"$work/sim$i.out" 2>/dev/null &
  echo $! >"$work/sim$i.pid"
  for _ in $(seq 1 200); do
    line=$(head -n 1 "$work/sim$i.out" 2>/dev/null || true)
    [[ $line == tcp* ]] && { ports[$i]=${line##*:}; return; }
    sleep 0.05
  done
  echo "kyren-sim $i did not start" >&2; exit 1
}
drop=-1 restart=-1 VERBOSE=()
# The children's connection logs (-v) show when the restarting site has begun.
if ((FAULTS)); then drop=$((SITES / 3)); restart=$((2 * SITES / 3)); VERBOSE=(-v); fi
: >"$work/sites.txt"
declare -a ports
for i in $(seq 1 "$SITES"); do
  extra=()
  ((i == drop)) && extra=(--drop-after-lines 6)
  start_sim "$i" 0 "${extra[@]}"
  echo "Site$i: --method tcp-client --host 127.0.0.1 --tcp-port ${ports[$i]}" >>"$work/sites.txt"
done

now() { date +%s.%N; }
one_start=$(now)
"$BIN/kyrenctl" --method tcp-client --host 127.0.0.1 --tcp-port "${ports[1]}" download-all -d "$work/alone" >/dev/null 2>&1
one=$(awk -v s="$one_start" -v e="$(now)" 'BEGIN { print e - s }')

fleet() {  # fleet JOBS REPORT: the whole list; prints the wall time
  local start; start=$(now)
  "$BIN/kyrenctl" "${VERBOSE[@]}" fleet run "$work/sites.txt" --jobs "$1" --report "$2" -- download-all -d "$work/b$1/{site}-{serial}" \
    >"$work/fleet$1.out" 2>"$work/fleet$1.err" || true
  awk -v s="$start" -v e="$(now)" 'BEGIN { print e - s }'
}
if ((FAULTS)); then
  # The restarting controller: killed once its site has begun, then started again on its port.
  (
    for _ in $(seq 1 2400); do grep -q "^Site$restart: " "$work/fleet$JOBS.err" 2>/dev/null && break; sleep 0.05; done
    sleep 0.3
    kill -9 "$(cat "$work/sim$restart.pid")" 2>/dev/null || true
    sleep 0.5
    "$BIN/kyren-sim" --passcode "$PASS" --serial $((500000 + restart)) --tcp-listen "${ports[$restart]}" \
      >"$work/sim$restart.again" 2>/dev/null &
    echo $! >"$work/restarted.pid"
  ) &
fi
wall=$(fleet "$JOBS" "$work/report.csv")

failed=0
if [[ ! -f $work/report.csv ]]; then echo "no report:"; tail -n 5 "$work/fleet$JOBS.err"; exit 1; fi
for i in $(seq 1 "$SITES"); do
  row=$(grep "^Site$i," "$work/report.csv" || true)
  if ((i == drop || i == restart)); then
    [[ $row == *",failed,"* ]] || { echo "Site$i: a fault was not reported as failed: $row"; failed=1; }
    echo "fault at $row"
  elif [[ $row != "Site$i,$((500000 + i)),ok,"* ]] || [[ ! -f $work/b$JOBS/Site$i-$((500000 + i))/$((500000 + i))t.txt ]]; then
    echo "Site$i: wrong: $row"; failed=1
  fi
done
awk -v one="$one" -v wall="$wall" -v n="$SITES" -v j="$JOBS" 'BEGIN {
  printf "one site alone %.2f s; %d sites with --jobs %d: %.2f s; ratio to one x %d / %d: %.2f\n",
         one, n, j, wall, n, j, wall / (one * n / j) }'
tail -n 1 "$work/fleet$JOBS.out"
if ((SERIAL)); then
  serial=$(fleet 1 "$work/serial.csv")
  awk -v s="$serial" -v w="$wall" -v j="$JOBS" 'BEGIN {
    printf "one after another: %.2f s; --jobs %d / one after another: %.2f\n", s, j, w / s }'
fi
exit $failed
