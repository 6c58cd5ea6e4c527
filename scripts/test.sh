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
stage() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  echo "stage: $name: $((SECONDS - t0)) s"
}

stage "packages" scripts/deps.sh

stage "release build" bash -c "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QM_CMAKE_ARGS:-} >/dev/null &&
  cmake --build build -j $jobs"
# The engine for the browser, which the release tests play in headless Chromium (when Emscripten is installed).
if command -v emcc >/dev/null; then
  stage "web build" bash -c "emcmake cmake -S . -B build-web -G Ninja -DQM_WEB=ON -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build-web -j $jobs"
fi
# The window checks first, two at a time with nothing else beside them (they
# press keys and wait on the real clock: more side by side, or a busy
# machine, has lost their keys), then the other tests one per core.
stage "release tests" bash -c "cd build && { ctest --output-on-failure -L window -j 2; w=\$?;
  ctest --output-on-failure -LE window -j $jobs; exit \$((w || \$?)); }"

# The sanitized run leaves out the whole-game plays that only repeat, many
# times slower, what the release run checks (the sample saved and loaded
# across versions and played to its end; the editors' protocols over the
# sample): the engine's and the readers' code under the sanitizers is the
# other tests' and the fuzz replays'.
stage "sanitized build" scripts/build_san.sh
stage "sanitized tests and fuzz replay" bash -c "cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --output-on-failure -j $jobs -E '^(SampleAdventure|LanguageServerAnswersAnEditor|DebugAdapterStopsStepsAndRunsTheSampleToItsEnd)$'"

echo "stage: all: $((SECONDS - start)) s"
