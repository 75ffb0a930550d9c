#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLLs and the test suite with mingw-w64,
# runs them under Wine, and checks that the Windows build writes the same
# bytes and tokens as the POSIX build (run scripts/test.sh first).
#   needs: g++-mingw-w64-i686, wine, wine32:i386
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --windows
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p build-win32
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=${WINEPREFIX:-$PWD/build-win32/wine}
wineboot --init >/dev/null 2>&1 || true
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DPALMDOC_WERROR=ON >/dev/null
cmake --build build-win32 -j"$jobs"
ctest --test-dir build-win32 --output-on-failure
for f in import.tokens plain.txt Genesis.pdb; do
  # The POSIX build's files come from its own suite: without them there is
  # nothing to compare, which is not a difference.
  if [ ! -f build/dll_host_out/$f ]; then
    echo "build/dll_host_out/$f is missing: run scripts/test.sh first, then this script again"
    exit 1
  fi
  if [ ! -f build-win32/dll_host_out/$f ]; then
    echo "the Windows suite wrote no build-win32/dll_host_out/$f"
    exit 1
  fi
  if ! cmp build/dll_host_out/$f build-win32/dll_host_out/$f; then
    echo "the Windows build's $f differs from the POSIX build's"
    exit 1
  fi
done
echo "the Windows and POSIX builds wrote the same import tokens, plain text and PalmDOC database"
