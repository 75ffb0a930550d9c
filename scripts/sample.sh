#!/usr/bin/env bash
# Builds the tool and the filter, converts the bundled sample (the first
# chapters of Genesis, King James Version) to a PalmDOC database with a
# bookmark per chapter and back to text, checks the round trip and shows the
# database. Needs only a compiler and CMake (no test library).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --sample
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-sample -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-sample -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
mkdir -p out
build-sample/bin/palmdoc export samples/genesis.txt -o out/Genesis.pdb --bookmark '^(Ge[0-9]+):1 '
build-sample/bin/palmdoc import out/Genesis.pdb -o out/Genesis.txt
cmp samples/genesis.txt out/Genesis.txt && echo "round trip: out/Genesis.txt equals samples/genesis.txt"
build-sample/bin/palmdoc info out/Genesis.pdb
