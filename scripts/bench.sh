#!/usr/bin/env bash
# Times `palmdoc export` and `palmdoc import` against txt2pdbdoc on the King
# James Bible and on a 40 MB text made by repeating it, and measures peak
# memory. Run by hand (needs hyperfine, txt2pdbdoc and GNU time); not in CI.
#   scripts/bench.sh KJV.txt
set -euo pipefail
corpus=${1:-}
if [[ -z $corpus || ! -f $corpus ]]; then
  echo "usage: scripts/bench.sh KJV.txt  (the King James text to measure on; '$corpus' is not a file)" >&2
  exit 2
fi
corpus=$(realpath "$corpus")
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
tool=$PWD/build-release/bin/palmdoc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$corpus" "$work/kjv.txt"
for _ in $(seq 10); do cat "$work/kjv.txt"; done >"$work/kjv40.txt"
cd "$work"
for text in kjv kjv40; do
  size=$(stat -c %s "$text.txt")
  echo "== $text.txt ($size bytes)"
  "$tool" export -q "$text.txt" -o "$text.pdb"
  txt2pdbdoc -b "$text" "$text.txt" "$text-t2p.pdb"
  hyperfine --warmup 1 --runs 5 --export-markdown "$text-export.md" \
    -n "palmdoc export" "$tool export -q $text.txt -o out.pdb" \
    -n "txt2pdbdoc" "txt2pdbdoc -b $text $text.txt out2.pdb"
  hyperfine --warmup 1 --runs 10 --export-markdown "$text-import.md" \
    -n "palmdoc import" "$tool import -q $text.pdb -o out.txt" \
    -n "txt2pdbdoc -d" "txt2pdbdoc -d $text-t2p.pdb out2.txt"
  cat "$text-export.md" "$text-import.md"
  for cmd in "export -q $text.txt -o out.pdb" "import -q $text.pdb -o out.txt"; do
    peak=$(/usr/bin/time -v "$tool" $cmd 2>&1 >/dev/null | awk -F: '/Maximum resident/ {print $2}')
    echo "peak memory of palmdoc ${cmd%% *} on $text:$peak kB"
  done
done
