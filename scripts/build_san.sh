#!/usr/bin/env bash
# Configures and builds build-san: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1, holding both the tests and the libFuzzer
# targets (whose kept inputs the tests replay). With --coverage it builds
# build-fuzz instead, the same with coverage feedback for mutation fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-san coverage=OFF tests=ON
if [ "${1:-}" = --coverage ]; then dir=build-fuzz coverage=ON tests=OFF; fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DQM_SANITIZE=ON -DQM_BUILD_FUZZ=ON -DQM_FUZZ_COVERAGE=$coverage -DQM_BUILD_TESTS=$tests -DQM_BUILD_BENCH=OFF ${QM_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir" -j "$(nproc)"
