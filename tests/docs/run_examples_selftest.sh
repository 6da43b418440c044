#!/usr/bin/env bash
# The documentation's block runner on a scratch page: only ```sh run blocks run, each in an
# empty folder of its own against the simulated controller, with the user's settings out of
# reach; a failing block is named by its file and line, and what it left running is ended;
# an unclosed block is an error.
set -uo pipefail
SRC=${1:?usage: run_examples_selftest.sh SOURCE_DIR BIN_DIR}
BIN=${2:?usage: run_examples_selftest.sh SOURCE_DIR BIN_DIR}
RUN="$(dirname "$0")/run_examples.sh"
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
fail() { echo "run_examples_selftest: $*"; exit 1; }

cat >"$t/page.md" <<'PAGE'
# A page

```sh
false   # not marked: never run
```

```sh run
kyrenctl -p "$PORT" download callpoints -o cp.txt
grep -q 'Ground floor' cp.txt
[ "$(ls -A | sort | tr '\n' ' ')" = "cp.txt share " ]
kyrenctl settings set Storage/BasePath /tmp/elsewhere
grep -q elsewhere "$XDG_CONFIG_HOME/Brevanta/kyRENlink.ini"
[ "$(cd "$HOME/.." && pwd)" = "$(cd .. && pwd)" ]
```

## Another section

```sh run
touch left-behind
sleep 600 &
echo $! >"STRAY"
kyrenctl -p "$PORT" connect
false
```

```sh run
[ ! -e left-behind ] && [ ! -e cp.txt ]
```
PAGE
sed -i "s|STRAY|$t/stray.pid|" "$t/page.md"
out=$(bash "$RUN" "$SRC" "$BIN" "$t/page.md") && fail "a page with a failing block passed: $out"
grep -q "^$t/page.md:18: the sh run block failed (exit 1, [0-9]* s):" <<<"$out" || fail "the failing block was not named: $out"
grep -q "^run_examples: 2 passed, 1 failed (" <<<"$out" || fail "wrong count: $out"
grep -q ":7: the sh run block failed" <<<"$out" && fail "the first block failed: $out"
# running: the process is there and not a zombie (an ended one waits for its new parent to
# reap it); given a moment, since the signal is delivered, not awaited.
running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }
stray=$(cat "$t/stray.pid")
for _ in $(seq 1 20); do running "$stray" || break; sleep 0.1; done
if running "$stray"; then kill "$stray"; fail "a process the failing block started was left running"; fi

printf '# Page\n\n```sh run\ntrue\n' >"$t/open.md"
out=$(bash "$RUN" "$SRC" "$BIN" "$t/open.md" 2>&1) && fail "an unclosed block passed: $out"
grep -q "open.md:4: the block opened at the line above is never closed" <<<"$out" || fail "unclosed block not named: $out"
echo "run_examples_selftest: passed"
