#!/usr/bin/env bash
# Installs what building and testing need, when it is missing: Debian's
# packages, through apt-get when run as root; otherwise it says what to
# install. Does nothing when everything is there.
#   scripts/setup.sh              build and test needs
#   scripts/setup.sh --sample     only what building the tool and the filter needs
#   scripts/setup.sh --clang      also clang, for the clang build
#   scripts/setup.sh --fuzz       also clang and its libFuzzer runtime
#   scripts/setup.sh --lint       also clang-format, clang-tidy, clang and cppcheck
#   scripts/setup.sh --windows    also the mingw-w64 cross compiler and Wine
#   scripts/setup.sh --deb        also lintian, dpkg-dev and man-db (the package test)
#   scripts/setup.sh --web        also emscripten, Chromium and Python (the browser build
#                                 and its test), dpkg-dev for the libraries' sources
set -euo pipefail
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v g++ >/dev/null 2>&1 || need+=(g++)
# The tool guesses the character set of a text with uchardet.
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[[ -f /usr/include/uchardet/uchardet.h ]] || need+=(libuchardet-dev)
# EPUB output: minizip writes the archive, nettle hashes the book's identity.
[[ -f /usr/include/minizip/zip.h ]] || need+=(libminizip-dev)
[[ -f /usr/include/nettle/sha1.h ]] || need+=(nettle-dev)
# Markdown, HTML and EPUB inputs: cmark-gfm and libxml2.
[[ -f /usr/include/cmark-gfm.h ]] || need+=(libcmark-gfm-dev)
[[ -f /usr/include/cmark-gfm-core-extensions.h ]] || need+=(libcmark-gfm-extensions-dev)
[[ -f /usr/include/libxml2/libxml/HTMLparser.h ]] || need+=(libxml2-dev)
windows=0
sample=0
for arg in "$@"; do
  case $arg in
    --sample) sample=1 ;;
    --clang) command -v clang++ >/dev/null 2>&1 || need+=(clang) ;;
    --fuzz)
      command -v clang++ >/dev/null 2>&1 || need+=(clang)
      compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
        need+=(libclang-rt-14-dev)
      ;;
    --lint)
      command -v clang++ >/dev/null 2>&1 || need+=(clang)
      command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
      command -v run-clang-tidy >/dev/null 2>&1 || need+=(clang-tidy)
      command -v cppcheck >/dev/null 2>&1 || need+=(cppcheck)
      ;;
    --deb)
      command -v lintian >/dev/null 2>&1 || need+=(lintian)
      command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
      command -v man >/dev/null 2>&1 || need+=(man-db)
      ;;
    --web)
      command -v emcc >/dev/null 2>&1 || need+=(emscripten)
      command -v chromium >/dev/null 2>&1 || need+=(chromium)
      command -v python3 >/dev/null 2>&1 || need+=(python3)
      command -v dpkg-source >/dev/null 2>&1 || need+=(dpkg-dev)
      # dpkg-source unpacks the sources (.tar.bz2, .tar.xz) and applies Debian's patches.
      command -v bzip2 >/dev/null 2>&1 || need+=(bzip2)
      command -v xz >/dev/null 2>&1 || need+=(xz-utils)
      command -v patch >/dev/null 2>&1 || need+=(patch)
      ;;
    --windows)
      command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-i686)
      command -v wine >/dev/null 2>&1 || need+=(wine "wine32:i386")
      windows=1
      ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
if [[ $sample -eq 0 ]]; then
  [[ -f /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
  command -v txt2pdbdoc >/dev/null 2>&1 || need+=(txt2pdbdoc)
  command -v ebook-convert >/dev/null 2>&1 || need+=(calibre)
  command -v pandoc >/dev/null 2>&1 || need+=(pandoc)
  [[ -f /usr/share/java/epubcheck.jar ]] || need+=(epubcheck)
  # epubcheck reads every book the tests made in one run of a one-file Java
  # program (tests/interop/CheckBooks.java), which the JDK compiles.
  command -v javac >/dev/null 2>&1 || need+=(default-jdk-headless)
  command -v groff >/dev/null 2>&1 || need+=(groff-base)
  command -v zsh >/dev/null 2>&1 || need+=(zsh)
fi
[[ ${#need[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  [[ $windows -eq 1 ]] && dpkg --add-architecture i386
  apt-get update -qq || echo "apt-get update failed; using the package lists at hand"
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
else
  echo "missing: ${need[*]} (install them with apt-get, as root)" >&2
  # txt2pdbdoc, calibre, pandoc and epubcheck (with the JDK) only add interoperability tests, groff
  # and zsh the checks of the manual page and zsh completion; the rest is
  # required.
  for p in "${need[@]}"; do
    case $p in txt2pdbdoc | calibre | pandoc | epubcheck | default-jdk-headless | groff-base | zsh) ;; *) exit 1 ;; esac
  done
fi
