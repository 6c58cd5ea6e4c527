#!/usr/bin/env bash
# The include rule of the house: a floor of src/ includes only headers of the
# floors below it (or of its own floor). Lists every include that reaches up
# and fails when one is not among the allowed crossings below.
#
#   floor 0  core
#   floor 1  platform resources
#   floor 2  room
#   floor 3  actor text sound image
#   floor 4  script save world
#   floor 5  game
#
# Usage: scripts/check_floors.sh [source root]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

floor() {
  case "$1" in
    core) echo 0 ;;
    platform | resources) echo 1 ;;
    room) echo 2 ;;
    actor | text | sound | image) echo 3 ;;
    script | save | world) echo 4 ;;
    game) echo 5 ;;
    *) echo -1 ;;
  esac
}

# The crossings allowed: "file header-pattern   # why". The pattern is a shell glob.
allowed=(
  # The engine context holds every subsystem's plain state struct.
  "src/core/engine.h */*_state.h"
)

is_allowed() {
  local file=$1 header=$2 entry f pattern
  for entry in "${allowed[@]}"; do
    f=${entry%% *}
    pattern=${entry#* }
    # shellcheck disable=SC2053
    [[ $file == "$f" && $header == $pattern ]] && return 0
  done
  return 1
}

bad=0
while IFS= read -r file; do
  dir=${file#src/}
  dir=${dir%%/*}
  own=$(floor "$dir")
  [ "$own" -ge 0 ] || continue
  while IFS= read -r header; do
    target=${header%%/*}
    [ "$target" != "$header" ] || continue
    theirs=$(floor "$target")
    [ "$theirs" -gt "$own" ] || continue
    if ! is_allowed "$file" "$header"; then
      echo "$file includes $header: $target is above $dir"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if [ "$bad" -ne 0 ]; then
  echo "Includes reach up a floor of the house (see scripts/check_floors.sh)."
  exit 1
fi
echo "Every include stays on its floor or below."
