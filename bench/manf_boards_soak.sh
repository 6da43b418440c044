#!/usr/bin/env bash
# Many production boards in one `kyrenctl manf run --boards N --no-wait` against kyren-sim
# and the stand-in chip programmer at its fastest: resident memory, open descriptors and
# threads of the kyrenctl process early and late in the run; at the end the serial file, the board counter and the production log must
# account for every board. --hang-every K: the RUN step's programmer hangs on every K-th
# board (the product's ProgTimeLimit, 2 s, stops it): that board fails with the
# programmer's run-time failure and the next boards go on.
# The figures compare the most each takes while a board runs, over boards early in the run
# and the last ones (a board's logout overlaps the next board's start).
# Usage: bench/manf_boards_soak.sh [BUILD_DIR] [BOARDS] [--hang-every K]
#   defaults: build/debug, 1000 boards (KYREN_TIME_SCALE=4 in the environment shortens the
#   engine's waits 4 times, for a quicker soak). A sanitizer build's figures are taken with its
#   quarantine off (freed memory is not held back), so memory growth is the program's own.
set -euo pipefail
BIN=$(cd "${1:-build/debug}" && pwd)
BOARDS=${2:-1000}
HANG=0
[[ ${3:-} == --hang-every ]] && HANG=${4:?--hang-every needs a number}
work=$(mktemp -d)
# KR_KEEP=1 keeps the run's folder (the production log, the settings and connection logs).
trap 'kill $sim 2>/dev/null || true; wait 2>/dev/null || true; if [ "${KR_KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi' EXIT
mkdir -p "$work/root/P" "$work/home"
run_step="--image run-blank"
((HANG > 0)) && run_step="--image run-blank --hang-every $HANG --count $work/runs.count"
cat >"$work/root/P/Command.ini" <<EOF
[Programmer]
ProgCommand=$BIN/kyren-fake-programmer
ProgDfile=--image d
ProgEfile=--image e
ProgRUNfile=$run_step
ProgTimeLimit=2
[Quantities]
SerialFile=serial.ini
Count=0
[Logging]
LogFolder=log
[Models]
Standard=3
EOF
printf '[Quantities]\nSerial=200000\nSerialWasUsed=1\nLength=6\n' >"$work/root/P/serial.ini"
export HOME=$work/home XDG_CONFIG_HOME=$work/home KYREN_SIM_BOARD_CONTROL=$work/board.img
export ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0
"$BIN/kyren-sim" --pty --board none --board-control "$work/board.img" --board-dots 2 --board-dot-ms 5 \
  --init-width 2 --init-dot-ms 2 >"$work/sim.out" 2>/dev/null &
sim=$!
for _ in $(seq 1 100); do pty=$(head -n 1 "$work/sim.out" 2>/dev/null || true); [[ $pty == /dev/* ]] && break; sleep 0.05; done
python3 - "$BIN" "$pty" "$work" "$BOARDS" "$HANG" <<'PY'
import glob, os, re, subprocess, sys, threading, time
b, pty, work = sys.argv[1:4]
boards, hang = int(sys.argv[4]), int(sys.argv[5])
def sample(pid):
    try:
        st = open(f"/proc/{pid}/status").read()
        return (int(re.search(r"VmRSS:\s+(\d+)", st).group(1)), len(os.listdir(f"/proc/{pid}/fd")),
                int(re.search(r"Threads:\s+(\d+)", st).group(1)))
    except (OSError, AttributeError):
        return None
t0 = time.monotonic()
p = subprocess.Popen([b + "/kyrenctl", "manf", "run", "--root", work + "/root", "--product", "P", "--model", "Standard",
                      "-p", pty, "--boards", str(boards), "--no-wait"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                     text=True)
# Sampled all along: the board running at each sample, and the process's memory, descriptors
# and threads. A board's most (its logout overlaps the next board's start) is compared early
# and late in the run.
running = [1]
samples = []
def watch():
    while p.poll() is None:
        s = sample(p.pid)
        if s: samples.append((running[0], *s))
        time.sleep(0.05)
watcher = threading.Thread(target=watch)
watcher.start()
passes, fails, wrong = [], [], []
for line in p.stdout:
    if line.startswith("PASS "):
        passes.append(line.split()[1])
    elif line.startswith("FAIL "):
        fails.append(line.strip())
    else:
        continue
    running[0] += 1
code = p.wait()
watcher.join()
wall = time.monotonic() - t0
expected_fails = boards // hang if hang else 0
hung = [f for f in fails if "run failure" in f]
for f in fails:
    if "run failure" not in f:
        wrong.append("a failure other than the hung programmer: " + f)
if len(hung) != expected_fails:
    wrong.append(f"{len(hung)} boards failed with the hung programmer, {expected_fails} expected")
# A board that failed before its number reached it hands the number to the next board; one
# that failed later used it up. Either way the passes' numbers only go up, each one new.
numbers = [int(n) for n in passes]
if numbers != sorted(set(numbers)) or (numbers and (numbers[0] < 200001 or numbers[-1] > 200000 + boards)):
    wrong.append("the serial numbers passed are not new and rising")
serial_file = open(work + "/root/P/serial.ini").read()
last = int(re.search(r"Serial=(\d+)", serial_file).group(1))
if numbers and not numbers[-1] <= last <= 200000 + boards:
    wrong.append("serial file: " + serial_file.replace("\n", " "))
command = open(work + "/root/P/Command.ini").read()
if f"Count={len(passes)}\n" not in command:
    wrong.append("board counter: " + re.search(r"Count=\d+", command).group(0))
log = "".join(open(f, errors="replace").read() for f in glob.glob(work + "/root/P/log/*"))
logged = log.count("PASS: all initialisation steps successfully completed. Serial:")
if logged != len(passes):
    wrong.append(f"the log holds {logged} passes, the run printed {len(passes)}")
if log.count("STOP: RUN programming error, programmer run time failure") != len(hung):
    wrong.append("the log does not hold every hung programmer's failure")
print(f"{boards} boards in {wall:.0f} s ({wall / boards:.2f} s a board), exit {code}: {len(passes)} PASS, {len(fails)} FAIL")
width = max(2, min(10, boards // 4))
early = [s for s in samples if width < s[0] <= 2 * width]
late = [s for s in samples if boards - width <= s[0] < boards]
if early and late:
    top = lambda w, i: max(s[i] for s in w)
    n = max(1, (boards - width) - 2 * width)
    print(f"boards {width + 1}-{2 * width}: at most RSS {top(early, 1)} kB, {top(early, 2)} descriptors, "
          f"{top(early, 3)} threads; boards {boards - width}-{boards - 1}: at most RSS {top(late, 1)} kB, "
          f"{top(late, 2)} descriptors, {top(late, 3)} threads; per board between: "
          f"{(top(late, 1) - top(early, 1)) / n:+.1f} kB")
    if top(late, 2) > top(early, 2) or top(late, 3) > top(early, 3):
        wrong.append("descriptors or threads grew")
    if top(late, 1) - top(early, 1) >= 1024:
        wrong.append("memory grew by 1 MB or more")
else:
    wrong.append("too few boards to compare early and late")
for w in wrong:
    print("WRONG:", w)
sys.exit(1 if wrong or code != (1 if fails else 0) else 0)
PY
