#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB, in build-deb/), checks it with
# lintian (no errors allowed), installs it with dpkg, converts the sample
# with the installed tool and reads its manual page, then removes it again.
# Installing needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deb
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DPALMDOC_WERROR=ON >/dev/null
cmake --build build-deb -j"$jobs" >/dev/null
rm -f build-deb/palmdoc_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/palmdoc_*.deb)
echo "== $deb"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):'
# lintian warns about the unversioned libraries a host loads by name; errors fail.
lintian --allow-root --tag-display-limit 0 "$deb" | tee build-deb/lintian.txt
if grep -q '^E:' build-deb/lintian.txt; then echo "lintian found errors" >&2; exit 1; fi

# What an install puts in place has no test hooks: the same build installed
# into a throwaway prefix (no root needed) ignores PALMDOC_TEST_FAULT, which
# a test build's tool would obey with a fake "no space left" at its first
# write, and names it nowhere.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build-deb --prefix "$prefix" >/dev/null
if grep -rlE 'PALMDOC_TEST_(FAULT|FALLBACK)' "$prefix"; then
  echo "an installed file carries the test hooks" >&2
  exit 1
fi
# Faults and fallbacks ignored: the same database as without them (a test
# build's tool fails each of these runs).
check_no_test_hooks() {  # check_no_test_hooks TOOL FOLDER
  cp samples/genesis.txt "$2/"
  (
    cd "$2"
    # The same name and dates in both, so the same bytes.
    SOURCE_DATE_EPOCH=0 "$1" export -q -T Genesis genesis.txt -o plain.pdb
    for fault in write:1:28 open:1:13 alloc:1:12 sync:1:5; do
      SOURCE_DATE_EPOCH=0 PALMDOC_TEST_FAULT=$fault PALMDOC_TEST_FALLBACK=nameless,links \
        "$1" export -q -T Genesis genesis.txt -o faulted.pdb
      cmp plain.pdb faulted.pdb
    done
  )
}
check_no_test_hooks "$prefix/bin/palmdoc" "$prefix"
echo "installed tree: no test hooks"

if [[ $(id -u) -ne 0 ]]; then echo "not root: the package is not installed" >&2; exit 0; fi
dpkg -i "$deb" >/dev/null
work=$(mktemp -d)
trap 'dpkg -r palmdoc >/dev/null; rm -rf "$prefix" "$work"' EXIT
cp samples/genesis.txt "$work/"
(
  cd "$work"
  /usr/bin/palmdoc --version
  /usr/bin/palmdoc export genesis.txt -o Genesis.pdb --bookmark '^(Ge[0-9]+):1 '
  /usr/bin/palmdoc import Genesis.pdb -o back.txt
  cmp genesis.txt back.txt
  /usr/bin/palmdoc import Genesis.pdb -o Genesis.epub
  test -s Genesis.epub
  printf '# Genesis\n\nIn the beginning.\n' >genesis.md
  /usr/bin/palmdoc export genesis.md -o Markdown.pdb
  test -s Markdown.pdb
)
# The formats' libraries are the module's (lib/palmdoc/); the program
# itself links none of them.
dpkg -L palmdoc | grep -q '/palmdoc-formats\.so$'
if ldd /usr/bin/palmdoc | grep -E 'libxml2|cmark|minizip|nettle'; then
  echo "palmdoc links a library of the formats' module" >&2
  exit 1
fi
man -w palmdoc
man -P cat palmdoc 2>/dev/null | tr -s ' ' | grep 'palmdoc - convert PalmDOC e-texts' >/dev/null
test -f /usr/share/bash-completion/completions/palmdoc
test -f /usr/share/zsh/vendor-completions/_palmdoc
check_no_test_hooks /usr/bin/palmdoc "$work"
echo "installed package: converted the sample, manual page and completions in place"
