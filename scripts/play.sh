#!/usr/bin/env bash
# Builds the engine and the tools, packs the sample game and plays it in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -x build/quillkit ] && [ -f games/sample/game.toml ]; then
  mkdir -p build/games
  build/quillkit pack games/sample build/games/SAMPLE
  exec build/quillmoor --game build/games/SAMPLE.KZ0 "$@"
fi
exec build/quillmoor "$@"
