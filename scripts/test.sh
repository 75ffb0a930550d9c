#!/usr/bin/env bash
# Builds the project and runs every test, warnings as errors.
#   scripts/test.sh             gcc, plain build (build/)
#   scripts/test.sh --sanitize  gcc with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   scripts/test.sh --clang     clang, the whole tree (build-clang/)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=(-DPALMDOC_WERROR=ON -DPALMDOC_FAULT_INJECTION=ON)
setup=()
case "${1:-}" in
  --sanitize)
    build=build-asan
    flags+=(-DPALMDOC_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  --clang)
    build=build-clang
    flags+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    setup=(--clang)
    ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--sanitize | --clang]" >&2; exit 2 ;;
esac
scripts/setup.sh "${setup[@]}"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j"$jobs"
