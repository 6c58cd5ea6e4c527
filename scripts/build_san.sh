#!/usr/bin/env bash
# Configures and builds build-san: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer at -O1, holding both the tests and the libFuzzer
# targets (whose kept inputs the tests replay).
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DQM_SANITIZE=ON -DQM_BUILD_FUZZ=ON -DQM_BUILD_BENCH=OFF ${QM_CMAKE_ARGS:-} >/dev/null
cmake --build build-san -j "$(nproc)"
