#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each one for a bounded
# time. Longer runs: scripts/fuzz.sh SECONDS (per harness), e.g. 3600.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --fuzz
seconds=${1:-20}
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPALMDOC_BUILD_FUZZERS=ON -DPALMDOC_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALMDOC_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target decode_fuzzer codec_fuzzer import_fuzzer export_fuzzer text_fuzzer epub_fuzzer structured_fuzzer \
  links_fuzzer charset_fuzzer pdb_info_fuzzer cli_fuzzer
for name in decode codec import export text epub structured links charset pdb_info cli; do
  work=$(mktemp -d)
  cp fuzz/corpus/"$name"/* "$work"/
  echo "== ${name}_fuzzer for ${seconds}s"
  if ! build-fuzz/bin/${name}_fuzzer -max_total_time="$seconds" -max_len=40000 -timeout=30 \
      -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "${name}_fuzzer failed"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|Done' "$work.log" || true
  rm -rf "$work" "$work.log"
done
