#!/usr/bin/env bash
# The layer check on scratch trees: a clean tree passes, a front end including the engine
# fails and is named, the production code including the engine (rather than going through
# the shell) fails, a listed exception is let through, and a stale exception fails.
set -euo pipefail
CHECK=${1:?usage: layer_check_selftest.sh PATH/TO/layer_check.sh}
t=$(mktemp -d); trap 'rm -rf "$t"' EXIT
fail() { echo "layer_check_selftest: $*"; exit 1; }
mkdir -p "$t/src/gui" "$t/src/link" "$t/src/shell" "$t/src/manufacturing" "$t/scripts"
printf '#include "shell/Job.h"\n#include <QWidget>\n' >"$t/src/gui/Page.cpp"
printf '#include "platform/IPort.h"\n' >"$t/src/link/Tick.cpp"
printf '#include "shell/Session.h"\n#include "platform/ChildProcess.h"\n' >"$t/src/manufacturing/Run.cpp"
"$CHECK" "$t" >/dev/null || fail "a clean tree was refused"

printf '#include "shell/Session.h"\n#include "link/KrLink.h"\n' >"$t/src/manufacturing/Run.cpp"
if out=$("$CHECK" "$t"); then fail "a production file including the engine passed"; fi
grep -q 'src/manufacturing/Run.cpp:2: src/manufacturing may not include link/' <<<"$out" ||
  fail "the production file's fault was not named: $out"
printf '#include "shell/Session.h"\n' >"$t/src/manufacturing/Run.cpp"

printf '#include "link/KrLink.h"\n' >"$t/src/gui/Bad.cpp"
if out=$("$CHECK" "$t"); then fail "a window file including the engine passed"; fi
grep -q 'src/gui/Bad.cpp:1: src/gui may not include link/' <<<"$out" || fail "the fault was not named: $out"

echo 'src/gui/Bad.cpp: #include "link/KrLink.h"' >"$t/scripts/layer_exceptions.txt"
"$CHECK" "$t" >/dev/null || fail "a listed exception was refused"

rm "$t/src/gui/Bad.cpp"
if "$CHECK" "$t" >/dev/null; then fail "a stale exception passed"; fi
echo "layer_check_selftest: passed"
