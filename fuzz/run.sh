#!/usr/bin/env bash
# Runs every fuzz target for a short, fixed number of runs on its seed corpus.
# Usage: fuzz/run.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build folder}
runs=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for exe in "$build"/fuzz/*_fuzz; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  corpus="$here/corpus/${name%_fuzz}"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name ($runs runs)"
  if ! "$exe" -runs="$runs" -seed=1 -max_len=65536 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
if [ $status = 0 ]; then echo "fuzz: all targets passed"; fi
exit $status
