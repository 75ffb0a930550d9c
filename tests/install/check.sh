#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the tiny host (host.cc)
# against the installed tree twice, with find_package(palmdoc) and with
# pkg-config, and runs both on a PalmDOC file.
#   check.sh BUILD_DIR FILE.pdb
set -euo pipefail
build=$1
sample=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The test build carries fault injection, which is never installed but here.
PALMDOC_INSTALL_TEST_BUILD=1 cmake --install "$build" --prefix "$work/prefix" >/dev/null

# CMake package.
cmake -S "$here" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/installed_host" "$sample"

# pkg-config.
pcdir=$(dirname "$(find "$work/prefix" -name palmdoc.pc)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs palmdoc palmdoc-sdm)
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir palmdoc)
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++17 "$here/host.cc" -o "$work/pc-host" $flags -Wl,-rpath,"$libdir"
"$work/pc-host" "$sample"
echo "the installed tree builds a host with find_package and with pkg-config"
