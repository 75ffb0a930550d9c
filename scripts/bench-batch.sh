#!/usr/bin/env bash
# Times a batch of 100 books through `palmdoc export` and `palmdoc import`
# with one worker and with one a processor (or -j N), alternating the two,
# and checks that both give the same files. The books are 100 beginnings of
# the King James text of different lengths (about 0.5 to 1.5 MB). Run by
# hand; not in CI. Figures are medians of RUNS runs, in seconds.
#   scripts/bench-batch.sh KJV.txt [RUNS] [JOBS]
set -euo pipefail
corpus=${1:-}
runs=${2:-5}
if [[ -z $corpus || ! -f $corpus ]]; then
  echo "usage: scripts/bench-batch.sh KJV.txt [RUNS] [JOBS]  ('$corpus' is not a file)" >&2
  exit 2
fi
corpus=$(realpath "$corpus")
cd "$(dirname "$0")/.."
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
tool=$PWD/build-release/bin/palmdoc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/books"
for i in $(seq -w 1 100); do
  head -c $((500000 + 10#$i * 10000)) "$corpus" >"$work/books/book$i.txt"
done

seconds() {  # the wall time of a command, in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' 
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

declare -A times
for run in $(seq "$runs"); do
  for j in 1 "$jobs"; do
    rm -rf "$work/db$j" "$work/txt$j"
    times[export$j]+="$(seconds "$tool" export -q -r "$work/books" -d "$work/db$j" -j "$j") "
    times[import$j]+="$(seconds "$tool" import -q -r "$work/db$j" -d "$work/txt$j" -j "$j") "
  done
done
diff -r "$work/db1" "$work/db$jobs" >/dev/null && diff -r "$work/txt1" "$work/txt$jobs" >/dev/null ||
  { echo "bench-batch.sh: -j 1 and -j $jobs gave different files" >&2; exit 1; }
for command in export import; do
  one=$(tr ' ' '\n' <<<"${times[${command}1]}" | grep . | median)
  many=$(tr ' ' '\n' <<<"${times[$command$jobs]}" | grep . | median)
  awk -v c="$command" -v one="$one" -v j="$jobs" -v many="$many" \
    'BEGIN { printf "%s of 100 books: -j 1 %.2f s, -j %s %.2f s, %.1fx\n", c, one, j, many, one / many }' 
done
echo "outputs identical with -j 1 and -j $jobs"
