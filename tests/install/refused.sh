#!/usr/bin/env bash
# A build with fault injection refuses to be installed, says why, and puts
# nothing in place.
#   refused.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if env -u PALMDOC_INSTALL_TEST_BUILD cmake --install "$build" --prefix "$work/prefix" \
  >"$work/log" 2>&1; then
  echo "a build with fault injection was installed" >&2
  exit 1
fi
grep -q 'this build has fault injection' "$work/log" || { cat "$work/log" >&2; exit 1; }
if [[ -e $work/prefix ]]; then
  echo "a refused install put files in place:" >&2
  find "$work/prefix" >&2
  exit 1
fi
echo "the test build refuses to be installed"
