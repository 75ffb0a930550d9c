#!/usr/bin/env bash
# Builds, for the WebAssembly build, the libraries the tool uses on Linux,
# from Debian's own sources of the same versions (Debian packages no
# WebAssembly builds of them): zlib, minizip, nettle, uchardet, cmark-gfm
# and libxml2. apt-get fetches the sources from the machine's
# Debian archive and checks them against its signed index; they are unpacked
# and built with emscripten into PREFIX (static libraries, headers and
# pkg-config files), which is kept between runs.
#   scripts/wasm-deps.sh PREFIX
set -euo pipefail
prefix=${1:?usage: scripts/wasm-deps.sh PREFIX}
mkdir -p "$prefix"
prefix=$(realpath "$prefix")
[[ -f $prefix/.complete ]] && exit 0
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}  # emcc's JavaScript tools need acorn
jobs=$(nproc 2>/dev/null || echo 2)
work=$prefix/src
mkdir -p "$work/apt/lists/partial" "$work/apt/parts"

# A source list of the machine's own Debian archive (its first entry, the
# release's main suites), kept apart from the system's lists.
src=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1 || true)
if [[ -n $src ]]; then
  awk 'BEGIN { RS = ""; ORS = "\n\n" } NR == 1' "$src" |
    sed 's/^Types: .*/Types: deb-src/' >"$work/apt/parts/main.sources"
elif grep -q '^deb ' /etc/apt/sources.list 2>/dev/null; then
  grep -m 1 '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$work/apt/parts/main.list"
else
  echo "wasm-deps.sh: no Debian archive in the machine's apt sources" >&2
  exit 1
fi
apt_opts=(-o "Dir::Etc::SourceParts=$work/apt/parts" -o Dir::Etc::SourceList=/dev/null
  -o "Dir::State::Lists=$work/apt/lists")
# Each step's output goes to a log, shown only when the step fails.
log=$work/build.log
quiet() {
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    echo "wasm-deps.sh: failed: $*" >&2
    exit 1
  }
}

cd "$work"
packages=(zlib minizip nettle uchardet cmark-gfm libxml2)
quiet apt-get "${apt_opts[@]}" update
quiet apt-get "${apt_opts[@]}" source --download-only "${packages[@]}"
find . -mindepth 1 -maxdepth 1 -type d ! -name apt -exec rm -rf {} +  # unpacked afresh
for dsc in *.dsc; do
  # The files were checked against the signed index by apt; the uploaders'
  # keyring is not needed for that.
  quiet dpkg-source --no-check -x "$dsc"
done
dir() { ls -d "$work/$1"-*/ | head -n 1; }

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
cmake_dep() {  # cmake_dep SOURCE_DIR OPTIONS...
  local source=$1
  shift
  quiet emcmake cmake -S "$source" -B "$source/build-wasm" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  quiet cmake --build "$source/build-wasm" -j"$jobs"
  quiet cmake --install "$source/build-wasm"
}

# zlib, then minizip (the three files Debian's libminizip is made of).
zlib=$(dir zlib)
(cd "$zlib" && quiet emconfigure ./configure --static --prefix="$prefix" &&
  quiet emmake make -j"$jobs" libz.a && quiet emmake make install)
mini=$(dir minizip)
mkdir -p "$prefix/include/minizip"
for f in ioapi zip unzip; do
  quiet emcc -O2 -I"$prefix/include" -DNOCRYPT -DNOUNCRYPT -c "$mini$f.c" -o "$mini$f.o"
  cp "$mini$f.h" "$prefix/include/minizip/"
done
cp "${mini}crypt.h" "$prefix/include/minizip/" 2>/dev/null || true
emar rcs "$prefix/lib/libminizip.a" "$mini"{ioapi,zip,unzip}.o
cat >"$prefix/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
Name: minizip
Description: zip archives
Version: 1.1
Requires: zlib
Libs: -L\${prefix}/lib -lminizip
Cflags: -I\${prefix}/include/minizip
EOF

# nettle: C only, no assembler, static.
nettle=$(dir nettle)
(cd "$nettle" && quiet emconfigure ./configure --host=wasm32-unknown-emscripten \
  --prefix="$prefix" --disable-assembler --disable-shared --disable-documentation \
  --disable-openssl --disable-public-key --disable-fat &&
  quiet emmake make -j"$jobs" libnettle.a &&
  quiet emmake make install-headers install-pkgconfig && cp libnettle.a "$prefix/lib/")
sed -i '/hogweed/d' "$prefix/lib/pkgconfig/nettle.pc" 2>/dev/null || true

cmake_dep "$(dir uchardet)" -DBUILD_BINARY=OFF -DBUILD_STATIC=ON
# Its header is included as <uchardet/uchardet.h>, as from Debian's package.
sed -i 's|^Cflags: .*|Cflags: -I${includedir}|' "$prefix/lib/pkgconfig/uchardet.pc"
cmake_dep "$(dir cmark-gfm)" -DCMARK_TESTS=OFF -DCMARK_SHARED=OFF -DCMARK_STATIC=ON
cmake_dep "$(dir libxml2)" -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_LZMA=OFF \
  -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_THREADS=OFF -DLIBXML2_WITH_HTTP=OFF \
  -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
  -DLIBXML2_WITH_ICONV=ON -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_MODULES=OFF \
  -DHAVE_PTHREAD_H=  # found, but not to be used without threads
touch "$prefix/.complete"
