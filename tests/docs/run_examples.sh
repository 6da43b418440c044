#!/usr/bin/env bash
# Runs the command blocks of the documentation that are fenced as ```sh run, so that what
# a newcomer copies from the README or the guide works as shown.
#   run_examples.sh SOURCE_DIR BIN_DIR [FILE.md...]
# Without files it reads SOURCE_DIR/README.md and every SOURCE_DIR/docs/*.md (and fails when
# they hold no runnable block at all: a broken extraction must not pass unseen).
# Each block runs on its own under `bash -e`, in an empty folder that holds only `share`
# (a link to the source tree's share/), with:
#   PATH            kyrenctl, kyren-sim and kyren-fake-programmer of BIN_DIR first
#   PORT            a fresh kyren-sim pseudo-terminal with the example data sets of
#                   share/kyren-sim/
#   KYREN_PASSCODE  that controller's passcode
#   HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR  beside the folder, so the user's settings are
#                   never read nor written
# The engine keeps its real pace (a reader's run has no faster clock either), so blocks run
# eight at a time (KR_DOC_JOBS): they wait on the simulated line, not the processor.
# A failing block is named by its file and the line of its opening fence, with its output.
# Each block has KR_DOC_TIMEOUT seconds (default 150: a loaded machine is slow, not wrong).
set -uo pipefail
SRC=$(cd "${1:?usage: run_examples.sh SOURCE_DIR BIN_DIR [FILE.md...]}" && pwd)
BIN=$(cd "${2:?usage: run_examples.sh SOURCE_DIR BIN_DIR [FILE.md...]}" && pwd)
shift 2
require_blocks=0
if [ $# -eq 0 ]; then
  require_blocks=1
  set -- "$SRC/README.md"
  for f in "$SRC"/docs/*.md; do [ -e "$f" ] && set -- "$@" "$f"; done
fi
JOBS=${KR_DOC_JOBS:-8}
TIMEOUT=${KR_DOC_TIMEOUT:-150}
PASSCODE=1234

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/blocks"
for p in kyrenctl kyren-sim kyren-fake-programmer; do
  [ -x "$BIN/$p" ] && ln -s "$BIN/$p" "$work/bin/$p"
done
[ -x "$work/bin/kyrenctl" ] && [ -x "$work/bin/kyren-sim" ] \
  || { echo "run_examples: kyrenctl and kyren-sim are not built in $BIN"; exit 1; }

# Every ```sh run block becomes blocks/N.sh, with blocks/N.where holding FILE:LINE.
n=0
for f in "$@"; do
  [ -r "$f" ] || { echo "run_examples: cannot read $f"; exit 1; }
  rel=${f#"$SRC"/}
  n=$(awk -v out="$work/blocks" -v name="$rel" -v n="$n" '
    /^```sh run[ \t]*$/ && !inside { inside = 1; n++; file = out "/" n ".sh";
                                     w = out "/" n ".where"; print name ":" NR > w; close(w);
                                     printf "" > file; next }
    /^```[ \t]*$/ && inside       { inside = 0; close(file); next }
    inside                        { print > file }
    END { if (inside) { print name ":" NR ": the block opened at the line above is never closed" > "/dev/stderr"; exit 1 }
          print n }' "$f") || exit 1
done
if [ "$n" -eq 0 ]; then
  if [ "$require_blocks" -eq 1 ]; then echo "run_examples: no \`\`\`sh run block found"; exit 1; fi
  echo "run_examples: 0 passed, 0 failed"; exit 0
fi

# run_block N: runs block N in a fresh folder against a fresh simulated controller; writes
# blocks/N.out and blocks/N.rc.
run_block() {
  local i=$1 dir="$work/run$1" sim pty="" pid rc start=$SECONDS
  mkdir -p "$dir/home/.config" "$dir/home/run" "$dir/cwd"
  chmod 700 "$dir/home/run"
  ln -s "$SRC/share" "$dir/cwd/share"
  sim="$dir/sim.out"
  local ex="$SRC/share/kyren-sim"
  "$work/bin/kyren-sim" --pty --passcode "$PASSCODE" \
      --call-points "$ex/callpoints.txt" --incoming-numbers "$ex/incoming.txt" \
      --entry-codes "$ex/entrycodes.txt" --time-periods "$ex/timeperiods.txt" \
      --display-messages "$ex/messages.txt" --log-entries 20 >"$sim" 2>&1 &
  pid=$!
  for _ in $(seq 1 200); do
    pty=$(head -n 1 "$sim" 2>/dev/null)
    case "$pty" in /dev/*) break ;; esac
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  case "$pty" in
    /dev/*)
      # fontconfig keeps its cache for the life of a process on purpose (labels draw text):
      # not a leak for the sanitizer build to report.
      # timeout leads a process group of its own: whatever the block started and left
      # running (a simulator of its own, after a failure) goes with it.
      (cd "$dir/cwd" && exec env -u KYREN_TIME_SCALE PATH="$work/bin:$PATH" PORT="$pty" KYREN_PASSCODE="$PASSCODE" \
          LSAN_OPTIONS="suppressions=$SRC/tests/support/lsan_labels.supp" \
          HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/home/run" \
          timeout -k 5 "$TIMEOUT" bash -e "$work/blocks/$i.sh" </dev/null >"$work/blocks/$i.out" 2>&1) &
      local block=$!
      wait "$block"
      rc=$?
      kill -- -"$block" 2>/dev/null ;;
    *) { echo "kyren-sim did not start:"; cat "$sim"; } >"$work/blocks/$i.out"; rc=1 ;;
  esac
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  echo "$((SECONDS - start))" >"$work/blocks/$i.time"
  echo "$rc" >"$work/blocks/$i.rc"
}

running=0
started=$SECONDS
for i in $(seq 1 "$n"); do
  run_block "$i" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
for i in $(seq 1 "$n"); do
  rc=$(cat "$work/blocks/$i.rc" 2>/dev/null || echo 1)
  if [ "$rc" = 0 ]; then
    echo "$(cat "$work/blocks/$i.where"): passed ($(cat "$work/blocks/$i.time") s)"
  else
    failed=$((failed + 1))
    why="exit $rc"; [ "$rc" = 124 ] && why="still running after ${TIMEOUT} s"
    echo "$(cat "$work/blocks/$i.where"): the sh run block failed ($why, $(cat "$work/blocks/$i.time") s):"
    sed 's/^/    | /' "$work/blocks/$i.sh"
    echo "  output:"
    sed 's/^/    > /' "$work/blocks/$i.out"
  fi
done
echo "run_examples: $((n - failed)) passed, $failed failed ($((SECONDS - started)) s in all)"
[ "$failed" -eq 0 ]
