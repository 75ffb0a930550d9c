#!/usr/bin/env bash
# The checks that keep the tree in shape: clang-format over every C and C++
# file git tracks (no change allowed), and clang-tidy with the checks of
# .clang-tidy (every finding an error) over every file the build compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --lint
jobs=$(nproc 2>/dev/null || echo 2)
git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "clang-format: the tree is formatted"
# clang-tidy reads the flags of a clang build of the whole tree.
cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPALMDOC_FAULT_INJECTION=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
run-clang-tidy -quiet -p build-lint -j "$jobs" \
  "$PWD/(bench|driver|entry|export|fuzz|host|hostlib|import|palmdoc|support|tests|tool)/" >build-lint/tidy.log 2>&1 ||
  { grep -E 'error:|warning:' -A3 build-lint/tidy.log; echo "clang-tidy found problems"; exit 1; }
echo "clang-tidy: no findings"
