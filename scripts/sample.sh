#!/usr/bin/env bash
# Builds the project, converts the bundled sample (the first chapters of
# Genesis, King James Version) to a PalmDOC database with a bookmark per
# chapter and back to text, checks the round trip and shows the database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
mkdir -p out
build/bin/palmdoc export samples/genesis.txt -o out/Genesis.pdb --bookmark '^Ge[0-9]+:1 '
build/bin/palmdoc import out/Genesis.pdb -o out/Genesis.txt
cmp samples/genesis.txt out/Genesis.txt && echo "round trip: out/Genesis.txt equals samples/genesis.txt"
build/bin/palmdoc info out/Genesis.pdb
