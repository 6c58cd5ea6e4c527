#!/usr/bin/env bash
# Packs the games whose scripts are Quill (the sample with the kit, the hall
# test game, the kit's shelf and letters test games) with a quillkit, and writes the
# disassembly of every script of each packed game, with its source lines,
# into OUTDIR/<game>.txt. Two compilers that make the same code for these
# games give the same files:
#
#   scripts/quill_code_dump.sh OLD/quillkit /tmp/before
#   scripts/quill_code_dump.sh build/quillkit /tmp/after
#   diff -r /tmp/before /tmp/after
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 QUILLKIT OUTDIR" >&2
  exit 2
fi
quillkit=$(realpath "$1")
out=$(realpath -m "$2")
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for game in games/sample tests/games/hall tests/games/kit_shelf tests/games/letters; do
  name=$(basename "$game")
  "$quillkit" pack "$src/$game" "$work/$name/GAME" > "$work/$name.pack.log" 2>&1 ||
    { cat "$work/$name.pack.log" >&2; exit 1; }
  kz="$work/$name/GAME.KZ0"
  dump="$out/$name.txt"
  : > "$dump"
  # Global scripts, then every room's code; numbers with nothing there are passed over.
  for n in $(seq 1 255); do
    if "$quillkit" disasm --game "$kz" --script "$n" -o "$work/one.txt" > /dev/null 2>&1; then
      { echo "== script $n"; sed "s#$work/##g" "$work/one.txt"; } >> "$dump"
    fi
  done
  for r in $(seq 1 99); do
    if "$quillkit" disasm --game "$kz" --room "$r" -o "$work/one.txt" > /dev/null 2>&1; then
      { echo "== room $r"; sed "s#$work/##g" "$work/one.txt"; } >> "$dump"
    fi
  done
  cp "$work/$name/GAME.lines" "$out/$name.lines" 2> /dev/null || true
done
