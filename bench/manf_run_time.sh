#!/usr/bin/env bash
# One production board from blank to PASS with `kyrenctl manf run` against kyren-sim and
# the stand-in chip programmer at its fastest (no progress lines, no sleeps): the time to
# PASS and to the command's exit, divided by the board's own time (the D and E test
# images' runs and the memory initialisation, as the board's knobs set them, plus the
# board's start after each image is written, up to 0.1 s each).
# Usage: bench/manf_run_time.sh [BUILD_DIR] [DOTS DOT_MS INIT_WIDTH INIT_DOT_MS]
#   defaults: the simulator's own test board (25 dots of 40 ms, 71 of 20 ms)
set -euo pipefail
BIN=$(cd "${1:-build/release}" && pwd)
DOTS=${2:-25} DOT_MS=${3:-40} INIT_WIDTH=${4:-71} INIT_DOT_MS=${5:-20}
work=$(mktemp -d)
trap 'kill $sim 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/root/P" "$work/home"
cat >"$work/root/P/Command.ini" <<EOF
[Programmer]
ProgCommand=$BIN/kyren-fake-programmer
ProgDfile=--image d
ProgEfile=--image e
ProgRUNfile=--image run-blank
[Quantities]
SerialFile=serial.ini
Count=0
[Logging]
LogFolder=log
[Models]
Standard=3
EOF
printf '[Quantities]\nSerial=120041\nSerialWasUsed=1\nLength=6\n' >"$work/root/P/serial.ini"
export HOME=$work/home XDG_CONFIG_HOME=$work/home KYREN_SIM_BOARD_CONTROL=$work/board.img
"$BIN/kyren-sim" --pty --board none --board-control "$work/board.img" --board-dots "$DOTS" \
  --board-dot-ms "$DOT_MS" --init-width "$INIT_WIDTH" --init-dot-ms "$INIT_DOT_MS" >"$work/sim.out" 2>/dev/null &
sim=$!
for _ in $(seq 1 100); do pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true); [[ $pty == /dev/* ]] && break; sleep 0.05; done
python3 - "$BIN" "$pty" "$work" "$DOTS" "$DOT_MS" "$INIT_WIDTH" "$INIT_DOT_MS" <<'PY'
import subprocess, sys, time
b, pty, work = sys.argv[1:4]
dots, dot_ms, width, init_ms = map(int, sys.argv[4:8])
board = (2 * dots * dot_ms + width * init_ms) / 1000 + 3 * 0.1
t0 = time.monotonic()
p = subprocess.Popen([b + "/kyrenctl", "manf", "run", "--root", work + "/root", "--product", "P", "--model", "Standard",
                      "-p", pty, "--log-file", work + "/conn.log"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
passed = None
for line in p.stdout:
    if line.startswith("PASS "):
        passed = time.monotonic() - t0
    elif line.startswith("FAIL "):
        print(line, end="")
p.wait()
done = time.monotonic() - t0
if passed is None:
    sys.exit(f"the board did not pass (exit {p.returncode})")
# The RUN login's first carriage return goes out while the board is still starting its new
# image; the engine's wait for an answer is read off the connection log.
def secs(stamp):
    h, m, s = stamp.split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)
cr = None; wait = 0.0
for line in open(work + "/conn.log", errors="replace"):
    stamp, _, text = line.partition(" ")
    if text.startswith("OK: sending carriage return"):
        cr = secs(stamp)
    elif cr is not None and text.startswith("OK: logging in"):
        wait += secs(stamp) - cr; cr = None
    elif cr is not None and text.startswith("OK: not logged in yet"):
        cr = None
print(f"board's own time {board:.2f} s; PASS after {passed:.2f} s (ratio {passed / board:.2f}); "
      f"exit after {done:.2f} s (ratio {done / board:.2f}); of which the login's unanswered carriage return "
      f"{wait:.2f} s")
PY
