#!/usr/bin/env bash
# Builds everything and runs every test: the unit and program tests with the
# window check (release build), then the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer together with every fuzz target replaying every
# input kept for it (fuzz/corpus and fuzz/regressions). Prints each stage's time.
# Mutation fuzzing is separate: scripts/fuzz.sh [MINUTES].
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
start=$SECONDS
# Runs a stage and prints its time; its status is the stage's own.
stage() {
  local name=$1 t0=$SECONDS rc=0
  shift
  "$@" || rc=$?
  echo "stage: $name: $((SECONDS - t0)) s"
  return $rc
}

stage "packages" scripts/deps.sh

stage "release build" bash -c "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QM_CMAKE_ARGS:-} >/dev/null &&
  cmake --build build -j $jobs"

# The other builds: the engine for the browser, which the release tests play
# in headless Chromium (when Emscripten is installed), and the sanitized
# build. They run at the lowest priority beside the release tests: the window
# checks spend most of their time waiting on the real clock for the window's
# frames, and the page's and the package's checks on Chromium and on the
# package tools, so the builds take the idle cores, while the tests'
# processes, at normal priority, still get a core whenever they want one.
other_builds() {
  local t0=$SECONDS
  if command -v emcc >/dev/null; then
    emcmake cmake -S . -B build-web -G Ninja -DQM_WEB=ON -DCMAKE_BUILD_TYPE=Release >/dev/null &&
      cmake --build build-web -j "$jobs" || return 1
    echo "stage: web build: $((SECONDS - t0)) s (beside the release tests)"
  fi
  touch "$web_done"
  t0=$SECONDS
  scripts/build_san.sh || return 1
  echo "stage: sanitized build: $((SECONDS - t0)) s (beside the release tests)"
}
builds_log=$(mktemp /tmp/qm-builds-XXXXXX.log)
web_done=$builds_log.web
nice -n 19 bash -c "$(declare -f other_builds); jobs=$jobs web_done=$web_done; other_builds" >"$builds_log" 2>&1 &
builds=$!
# Stops the builds when this script stops early.
trap 'kill $builds 2>/dev/null || true; rm -f "$web_done"' EXIT
builds_failed() {
  cat "$builds_log"
  echo "the web or the sanitized build failed"
  exit 1
}

# The window checks, two at a time: more side by side has lost their keys.
status=0
stage "release window tests" bash -c "cd build && ctest --output-on-failure -L window -j 2" || status=1
# The other release tests once the web engine is built (the page's test plays it).
t0=$SECONDS
while [ ! -e "$web_done" ]; do
  kill -0 $builds 2>/dev/null || { wait $builds || builds_failed; break; }
  sleep 1
done
echo "stage: waiting for the web build: $((SECONDS - t0)) s"
stage "release tests" bash -c "cd build && ctest --output-on-failure -LE window -j $jobs" || status=$((status | 2))
t0=$SECONDS
wait $builds || builds_failed
grep '^stage: ' "$builds_log" || true
echo "stage: waiting for the sanitized build: $((SECONDS - t0)) s"

# The sanitized run leaves out the whole-game plays that only repeat, many
# times slower, what the release run checks (the sample saved and loaded
# across versions and played to its end; the editors' protocols over the
# sample): the engine's and the readers' code under the sanitizers is the
# other tests' and the fuzz replays'.
stage "sanitized tests and fuzz replay" bash -c "cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --output-on-failure -j $jobs -E '^(SampleAdventure|LanguageServerAnswersAnEditor|DebugAdapterStopsStepsAndRunsTheSampleToItsEnd)$'" ||
  status=$((status | 4))

echo "stage: all: $((SECONDS - start)) s"
exit $status
