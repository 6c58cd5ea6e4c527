#!/usr/bin/env bash
# Mutation fuzzing of every target, two at a time, for a time budget.
# A crash is minimised, saved into fuzz/regressions/TARGET/ (which the test
# command replays from then on) and printed. With --merge, inputs that reach
# new code are merged into the target's seed corpus in fuzz/corpus/.
# Usage: scripts/fuzz.sh [MINUTES] [--merge] [TARGET...]
#   MINUTES  the whole run's budget (default 10), shared by the targets
#   TARGET   only these targets (names as in fuzz/corpus, e.g. load_save)
# Builds build-fuzz first: the sanitized clang build with coverage feedback.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
minutes=10
merge=0
only=()
for a in "$@"; do
  case "$a" in
    --merge) merge=1 ;;
    [0-9]*) minutes=$a ;;
    *) only+=("$a") ;;
  esac
done
scripts/build_san.sh --coverage >/dev/null
targets=()
if ((${#only[@]})); then
  for t in "${only[@]}"; do targets+=("build-fuzz/fuzz/${t%_fuzz}_fuzz"); done
else
  for exe in build-fuzz/fuzz/*_fuzz; do [ -x "$exe" ] && targets+=("$exe"); done
fi
count=${#targets[@]}
# Two at a time: each target gets an equal share of twice the budget.
per=$(( minutes * 60 * 2 / count ))
((per < 10)) && per=10
echo "fuzz: $count targets, $per s each, two at a time"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fuzz_one() {
  local exe=$1 name corpus dir status=0
  name=$(basename "$exe"); name=${name%_fuzz}
  dir="$work/$name"; mkdir -p "$dir/corpus" "$dir/crashes"
  corpus="$root/fuzz/corpus/$name"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$dir/corpus/" 2>/dev/null || true
  [ -d "$root/fuzz/regressions/$name" ] && cp -r "$root/fuzz/regressions/$name"/. "$dir/corpus/" 2>/dev/null || true
  (cd "$dir" && "$root/$exe" -max_total_time="$per" -rss_limit_mb=2048 -timeout=60 -max_len=65536 \
     -artifact_prefix="$dir/crashes/" -print_final_stats=1 "$dir/corpus" >"$dir/log" 2>&1) || status=$?
  local found=0
  for crash in "$dir"/crashes/*; do
    [ -f "$crash" ] || continue
    found=1
    local min="$dir/min" sum
    (cd "$dir" && "$root/$exe" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$min" "$crash" \
       >"$dir/min.log" 2>&1) || true
    [ -s "$min" ] || cp "$crash" "$min"
    sum=$(sha1sum "$min" | cut -c1-16)
    mkdir -p "$root/fuzz/regressions/$name"
    cp "$min" "$root/fuzz/regressions/$name/crash-$sum"
    echo "fuzz: $name FAILED: saved fuzz/regressions/$name/crash-$sum"
    (cd "$dir" && "$root/$exe" "$root/fuzz/regressions/$name/crash-$sum" 2>&1 | grep -E 'ERROR|SUMMARY|#[0-9]+ ' | head -n 30) || true
  done
  if [ $found = 0 ] && [ $status != 0 ]; then
    echo "fuzz: $name ended with status $status:"; tail -n 30 "$dir/log"
  fi
  if [ $merge = 1 ]; then
    mkdir -p "$corpus"
    (cd "$dir" && "$root/$exe" -merge=1 -rss_limit_mb=2048 -timeout=60 "$corpus" "$dir/corpus" >"$dir/merge.log" 2>&1) || true
  fi
  echo "fuzz: $name done ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo ?) runs)"
  [ $found = 0 ] && [ $status = 0 ]
}

status=0
pids=()
for exe in "${targets[@]}"; do
  fuzz_one "$exe" & pids+=($!)
  if ((${#pids[@]} == 2)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[1]}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
if [ $status = 0 ]; then echo "fuzz: no target failed"; else echo "fuzz: failures above"; fi
exit $status
