#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each one for a bounded
# time. Longer runs: scripts/fuzz.sh SECONDS (per harness), e.g. 3600.
# The harnesses are the files fuzz/NAME_fuzzer.cc, each a target of
# fuzz/CMakeLists.txt. Each keeps its corpus between runs in
# ${XDG_CACHE_HOME:-$HOME/.cache}/palmdoc-fuzz/NAME (PALMDOC_FUZZ_CACHE names
# another folder), seeded from fuzz/corpus/NAME/ (a seed added there joins
# it on the next run), so that each run starts from what the last one found.
# An input that fails is left beside it, as NAME-crash-... (or leak-, timeout-).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
seconds=${1:-20}
jobs=$(nproc 2>/dev/null || echo 2)
cache=${PALMDOC_FUZZ_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/palmdoc-fuzz}
names=()
for source in fuzz/*_fuzzer.cc; do
  name=${source#fuzz/}
  names+=("${name%_fuzzer.cc}")
done
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPALMDOC_BUILD_FUZZERS=ON -DPALMDOC_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALMDOC_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${names[@]/%/_fuzzer}"
for name in "${names[@]}"; do
  corpus=$cache/$name
  mkdir -p "$corpus"
  # The seeds are copied in (never over what a run left): a run reads and
  # grows the cache only.
  cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  log=$(mktemp)
  echo "== ${name}_fuzzer for ${seconds}s ($(find "$corpus" -type f | wc -l) inputs in $corpus)"
  if ! build-fuzz/bin/${name}_fuzzer -max_total_time="$seconds" -max_len=40000 -timeout=30 \
      -print_final_stats=1 -artifact_prefix="$cache/$name-" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "${name}_fuzzer failed (its log: $log)"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|Done' "$log" || true
  rm -f "$log"
done
