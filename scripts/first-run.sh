#!/usr/bin/env bash
# A newcomer's first run, as the README gives it: a fresh clone of this repository, then
# `./run.sh download callpoints -o cp.txt` from the clone's folder. Passes when the file
# holds the example call points of share/kyren-sim/ and `kyrenctl --version` answers.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$ROOT" "$work/clone"
cd "$work/clone"
./run.sh download callpoints -o cp.txt

fail() { echo "first-run: $*"; exit 1; }
[ -s cp.txt ] || fail "no cp.txt written"
# Every row of the example file comes back (the title line carries the controller's serial).
want=$(tail -n +2 share/kyren-sim/callpoints.txt | tr -d '\r')
got=$(tail -n +2 cp.txt | tr -d '\r')
[ "$got" = "$want" ] || fail "cp.txt does not hold the example call points"
build/release/kyrenctl --version | grep -q '^kyrenctl ' || fail "kyrenctl --version"
echo "first-run: a fresh clone's ./run.sh download callpoints -o cp.txt wrote the example call points"
