#!/usr/bin/env bash
# The layers of the source tree: which folders' headers each folder may include. A front
# end (src/gui, src/cli) reaches the controller through src/shell only; the engine
# (src/link) knows nothing of the data sets or of what is built on it; the production code
# (src/manufacturing) drives the controller through src/shell, never the engine. Prints every
# include that crosses a layer (FILE:LINE: folder may not include X/) and exits 1 when
# there is one, 0 when the tree keeps its layers.
# Includes that still cross a layer while they are being moved behind src/shell are
# listed, one "FILE: #include ..." a line, in scripts/layer_exceptions.txt of ROOT: they
# are reported as waiting, not as faults; an entry that no longer occurs is a fault (the
# list only shrinks).
# Usage: scripts/layer_check.sh [ROOT]   (ROOT: the checkout, default this one)
set -euo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
EXCEPTIONS="$ROOT/scripts/layer_exceptions.txt"
declare -A EXCEPT=()
if [ -f "$EXCEPTIONS" ]; then
  while IFS= read -r e; do
    case "$e" in ''|'#'*) continue ;; esac
    EXCEPT["$e"]=1
  done <"$EXCEPTIONS"
fi

# folder: the project folders it may include besides its own (system and library
# headers are not checked).
declare -A ALLOWED=(
  [src/common]=""
  [src/platform]="common"
  [src/link]="platform common"
  [src/data]="link platform common"
  [src/can]="link data platform common"
  [src/shell]="can link data platform common"
  [src/manufacturing]="shell can data platform common"
  [src/cli]="manufacturing shell data common"
  [src/gui]="manufacturing shell data common"
  [sim]="platform common"
)
PROJECT="common|platform|link|data|can|shell|manufacturing|cli|gui|sim"

bad=0; waiting=0
for folder in "${!ALLOWED[@]}"; do
  [ -d "$ROOT/$folder" ] || continue
  own=${folder#src/}
  allowed=" $own ${ALLOWED[$folder]} "
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}; rest=${hit#*:}; line=${rest%%:*}; text=${rest#*:}
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z]+)\/.*/\1/' <<<"$text")
    case "$allowed" in *" $target "*) continue ;; esac
    key="${file#"$ROOT"/}: $(sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//' <<<"$text")"
    if [ -n "${EXCEPT[$key]:-}" ]; then
      EXCEPT[$key]=seen; waiting=$((waiting + 1)); continue
    fi
    echo "${file#"$ROOT"/}:$line: $folder may not include $target/ ($text)"
    bad=1
  done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($PROJECT)/" \
             --include='*.h' --include='*.hpp' --include='*.cpp' "$ROOT/$folder" || true)
done
for e in "${!EXCEPT[@]}"; do
  if [ "${EXCEPT[$e]}" != seen ]; then
    echo "scripts/layer_exceptions.txt: no longer occurs, remove it: $e"; bad=1
  fi
done
if [ "$bad" = 1 ]; then
  echo "layer_check: includes cross the layers (see the list above)"
  exit 1
fi
if [ "$waiting" -gt 0 ]; then
  echo "layer_check: every folder includes only the layers below it, but for $waiting listed includes still to move"
else
  echo "layer_check: every folder includes only the layers below it"
fi
