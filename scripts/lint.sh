#!/usr/bin/env bash
# The checks that keep the tree in shape: clang-format over every C and C++
# file git tracks (no change allowed), cppcheck for functions nothing calls,
# and clang-tidy with the checks of .clang-tidy (every finding an error) over
# every file the build compiles.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --lint
jobs=$(nproc 2>/dev/null || echo 2)
git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format --dry-run -Werror
echo "clang-format: the tree is formatted"

# Unused functions: cppcheck's unusedFunction, in one run over every C and C++
# file git tracks (it can only tell a function nobody calls when it sees the
# whole program at once; a few seconds). The headers are given as files of
# their own, so that the inline functions and members they define are
# checked too: through a compile database cppcheck checks only the functions
# of the sources. Other choices: clang's -Wunused-function and
# -Wunused-member-function see one file at a time, so they miss a function
# with external linkage that no other file calls; include-what-you-use (for
# unused includes too) is not packaged with the clang this tree uses and
# reports far more than it should about our headers. Its GoogleTest
# configuration makes each TEST a function named __Suite_Name, called by the
# framework; those are dropped. What is left must be called, or listed below,
# FILE (a pattern) and FUNCTION, with the reason it stays.
unused_exceptions=(
  # The file layer's 4-byte write, for the record list; the assembly
  # writes the whole list in one piece instead, which a seek and a write
  # a record would make slower.
  "export/scratch.cc SpecWriteBE32"
  # ZrFile's and ZrLog's interfaces, kept whole though the filter uses
  # only part of them.
  "support/file.cc GetCreationTime"
  "support/log.cc SetLogTriple"
  "support/log.cc SetLogFile"
  "support/log.cc NoOp"
  # The document-model stand-in's installed interface (palmdoc-sdm), for
  # hosts and tests outside the tree.
  "hostlib/sdm/document_model.cc Word"
  "include/palmdoc/document_model.h delivered"
  # GoogleTest's hooks: PrintTo is found by argument-dependent lookup, the
  # others are virtual functions the framework calls.
  "tests/* PrintTo"
  "tests/* TearDown"
  "tests/support/test_main.cc OnTestStart"
  # Named only as a template argument, which cppcheck does not follow.
  "tool/readers/readers.cc ReadThroughModule"
)
mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.h')
unused=0
while IFS= read -r line; do
  file=${line%%:*}
  name=${line#*\'}
  name=${name%%\'*}
  [[ $line == *': unusedFunction: '* && $name == __* ]] && continue
  known=0
  for exception in "${unused_exceptions[@]}"; do
    # shellcheck disable=SC2053  # the file is a pattern
    [[ $line == *': unusedFunction: '* && $file == ${exception% *} && $name == "${exception#* }" ]] &&
      known=1
  done
  if [[ $known == 0 ]]; then
    echo "$line"
    unused=1
  fi
done < <(cppcheck --enable=unusedFunction --library=googletest --language=c++ --std=c++17 \
  -I. -Iinclude -DPALMDOC_FAULT_INJECTION -D__linux__ --quiet \
  --template='{file}:{line}: {id}: {message}' "${sources[@]}" 2>&1)
if [[ $unused != 0 ]]; then
  echo "cppcheck: functions nothing calls (call them, remove them, or list them in scripts/lint.sh)"
  exit 1
fi
echo "cppcheck: every function is called"
# clang-tidy reads the flags of a clang build of the whole tree.
cmake -S . -B build-lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DPALMDOC_FAULT_INJECTION=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
run-clang-tidy -quiet -p build-lint -j "$jobs" \
  "$PWD/(bench|driver|entry|export|fuzz|host|hostlib|import|palmdoc|support|tests|tool)/" >build-lint/tidy.log 2>&1 ||
  { grep -E 'error:|warning:' -A3 build-lint/tidy.log; echo "clang-tidy found problems"; exit 1; }
echo "clang-tidy: no findings"
