#!/usr/bin/env bash
# Runs one fuzz target once over every input kept for it: its seed corpus
# (fuzz/corpus/NAME) and every input that ever made it fail
# (fuzz/regressions/NAME). No mutation and no clock: the same verdict on
# every machine. Mutation fuzzing is scripts/fuzz.sh.
# Usage: fuzz/replay.sh TARGET_EXE NAME
set -euo pipefail
exe=${1:?fuzz target}
name=${2:?target name}
here=$(cd "$(dirname "$0")" && pwd)
inputs=()
for dir in "$here/corpus/$name" "$here/regressions/$name"; do
  [ -d "$dir" ] || continue
  while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$dir" -type f -print0 | LC_ALL=C sort -z)
done
# A scratch folder of its own, so that targets run side by side never share one.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
# A target with nothing kept yet still runs once, on the empty input.
if ((${#inputs[@]} == 0)); then
  : >"$scratch/empty"
  inputs=("$scratch/empty")
fi
"$exe" -rss_limit_mb=2048 -timeout=120 "${inputs[@]}"
