#!/usr/bin/env bash
# Times `palmdoc export` and `palmdoc import` against txt2pdbdoc, the two
# commands of each pair run alternately so that both see the same machine,
# and measures peak memory. Inputs: the King James Bible, ten copies of it
# (44 MB), a 4 MB line without a space, 1 MiB of random bytes, and the 44 MB
# text as a single line; first, the start-up of both tools (palmdoc -V, and
# an export and an import of a one-line text against txt2pdbdoc's, and the
# export of a one-line Markdown text, which loads the formats' module). Run by hand
# (needs txt2pdbdoc and GNU time); not in CI. Figures are medians; MB/s are
# 10^6 bytes of text per second. The processors the runs may use are printed
# first: pin them with taskset to compare runs (the filter works on one
# thread; the tool checks an import's records on a second one). The last
# lines gather the figures the goals are stated for, each with its peer
# and their ratio: the KJV's export and import, the 44 MB import, and the
# one-line export and import.
#   taskset -c 0,1 scripts/bench.sh KJV.txt [RUNS]
set -euo pipefail
corpus=${1:-}
runs=${2:-9}
if [[ -z $corpus || ! -f $corpus ]]; then
  echo "usage: scripts/bench.sh KJV.txt [RUNS]  (the King James text; '$corpus' is not a file)" >&2
  exit 2
fi
corpus=$(realpath "$corpus")
cd "$(dirname "$0")/.."
for need in txt2pdbdoc /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "bench.sh: $need is missing (apt-get install txt2pdbdoc time)" >&2; exit 1; }
done
jobs=$(nproc 2>/dev/null || echo 2)
((jobs > 8)) && jobs=8  # a shared machine's builds take at most eight
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPALMDOC_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target palmdoc palmdoc_filter >/dev/null
tool=$PWD/build-release/bin/palmdoc

cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || true)
echo "== $(nproc) processors for the runs${cpus:+ (CPUs $cpus)}; $runs alternating runs a figure"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$corpus" kjv.txt
for _ in $(seq 10); do cat kjv.txt; done >kjv10.txt
head -c 4000000 /dev/zero | tr '\0' a >longline.txt
head -c 1048576 /dev/urandom >random.txt
tr '\n' ' ' <kjv10.txt >kjv10-one-line.txt

# The clock in microseconds, read without starting a process (a `date` in
# a command substitution adds its own start-up, milliseconds, to the start-up
# figures); the digits alone, whatever the locale's decimal sign.
now_us() { local t=${EPOCHREALTIME//[!0-9]/}; printf -v "$1" '%s' "$((10#$t))"; }
# median of the numbers on standard input
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# The figures of the summary: a label, palmdoc's median and the peer's (in
# microseconds) and the goal for their ratio.
summary=()
# note LABEL GOAL: the pair time_pair measured last goes into the summary.
note() { summary+=("$1|$last_a|$last_b|$2"); }

# time_pair NAME_A CMD_A NAME_B CMD_B SIZE: alternating runs, medians in ms
time_pair() {
  local a=() b=() t0 t1
  for _ in $(seq "$runs"); do
    now_us t0; eval "$2" >/dev/null 2>&1; now_us t1; a+=($((t1 - t0)))
    now_us t0; eval "$4" >/dev/null 2>&1; now_us t1; b+=($((t1 - t0)))
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  last_a=$ma
  last_b=$mb
  awk -v na="$1" -v nb="$3" -v ma="$ma" -v mb="$mb" -v size="$5" 'BEGIN {
    if (size > 0) {
      printf "  %-16s %9.1f ms %8.1f MB/s\n", na, ma / 1000, size / ma
      printf "  %-16s %9.1f ms %8.1f MB/s\n", nb, mb / 1000, size / mb
    } else {
      printf "  %-16s %9.2f ms\n", na, ma / 1000
      printf "  %-16s %9.2f ms\n", nb, mb / 1000
    }
    if (ma < mb) printf "  palmdoc is %.1fx faster\n", mb / ma
    else printf "  palmdoc is %.1fx slower\n", ma / mb }'
}

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }

# Start-up: a process that loads the tool and its libraries and does nothing,
# then the smallest conversions, each against the peer doing the same.
echo "In the beginning God created the heaven and the earth." >line.txt
printf '# In the beginning\n\nGod created the heaven and the earth.\n' >line.md
"$tool" export -q line.txt -o line.pdb
txt2pdbdoc -b line line.txt line-t2p.pdb
echo "== start-up (at least 21 runs: a few milliseconds each)"
all_runs=$runs
runs=$((runs < 21 ? 21 : runs))
time_pair "palmdoc -V" "$tool -V" "txt2pdbdoc -V" "txt2pdbdoc -V" 0
time_pair "palmdoc export" "$tool export -q line.txt -o out.pdb" \
  "txt2pdbdoc" "txt2pdbdoc -b line line.txt out2.pdb" 0
note "one-line export" 3
time_pair "palmdoc import" "$tool import -q line.pdb -o out.txt" \
  "txt2pdbdoc -d" "txt2pdbdoc -d line-t2p.pdb out2.txt" 0
note "one-line import" 3
# A Markdown text loads the formats' module (libxml2, ICU, cmark-gfm, ...).
time_pair "palmdoc export md" "$tool export -q line.md -o out.pdb" \
  "txt2pdbdoc" "txt2pdbdoc -b line line.txt out2.pdb" 0
runs=$all_runs

for text in kjv kjv10 longline random kjv10-one-line; do
  size=$(stat -c %s "$text.txt")
  echo "== $text.txt ($size bytes)"
  # Random bytes are text of no set: read as Latin-1, where every byte is one.
  set=""
  [[ $text == random ]] && set="--input-encoding ISO-8859-1 --encoding ISO-8859-1"
  "$tool" export -q $set "$text.txt" -o "$text.pdb"
  txt2pdbdoc -b "$text" "$text.txt" "$text-t2p.pdb"
  echo " export (our output is flushed to disk before it is named; txt2pdbdoc's is not)"
  time_pair "palmdoc export" "$tool export -q $set $text.txt -o out.pdb" \
    "txt2pdbdoc" "txt2pdbdoc -b $text $text.txt out2.pdb" "$size"
  [[ $text == kjv ]] && note "KJV export" 0.05
  echo " import"
  time_pair "palmdoc import" "$tool import -q --salvage $text.pdb -o out.txt" \
    "txt2pdbdoc -d" "txt2pdbdoc -d $text-t2p.pdb out2.txt" "$size"
  [[ $text == kjv ]] && note "KJV import" 1.5
  [[ $text == kjv10 ]] && note "KJV x10 import (44 MB)" 1.4
  echo " peak memory: export $(peak "$tool" export -q $set "$text.txt" -o out.pdb) kB," \
    "import $(peak "$tool" import -q --salvage "$text.pdb" -o out.txt) kB"
done

# A Markdown book of 46 MB with a footnote every 25 verses: the KJV eleven
# times over, a heading a chapter. No peer makes a PalmDOC book of
# Markdown; the goals are its time and its peak.
md_book() {
  awk '{
    if (match($0, /^[0-9A-Za-z]+[0-9]+:[0-9]+ /)) {
      flush()
      ref = substr($0, 1, RLENGTH - 1); verse = substr($0, RLENGTH + 1)
      split(ref, part, ":")
      if (part[1] != chapter) { chapter = part[1]; printf "## %s\n\n", chapter }
      n++; mark = (n % 25 == 0)
    } else verse = verse " " $0
  }
  function flush() {
    if (verse == "") return
    if (mark) printf "%s[^n%d]\n\n[^n%d]: The note on verse %d, *%s*.\n\n", verse, n, n, n, ref
    else printf "%s\n\n", verse
    verse = ""
  }
  END { flush() }' kjv.txt
}
for i in $(seq 11); do md_book | sed "s/\[^n/[^c${i}n/g"; done >book.md
size=$(stat -c %s book.md)
echo "== book.md ($size bytes, $(grep -c '^\[^' book.md) footnotes)"
md_times=()
for _ in $(seq "$runs"); do
  now_us t0; "$tool" export -q book.md -o md.pdb; now_us t1; md_times+=($((t1 - t0)))
done
md_ms=$(($(printf '%s\n' "${md_times[@]}" | median) / 1000))
md_kb=$(peak "$tool" export -q book.md -o md.pdb)
echo "  palmdoc export   $md_ms ms, peak $md_kb kB"

# The goals' figures, as the table of doc/performance.md gives them: the
# ratio is palmdoc's time over the peer's (below 1: palmdoc is faster).
echo "== summary: medians, palmdoc against its peer"
printf '  %-24s %10s %10s %7s %6s\n' figure palmdoc peer ratio goal
for row in "${summary[@]}"; do
  IFS='|' read -r label ma mb goal <<<"$row"
  awk -v l="$label" -v ma="$ma" -v mb="$mb" -v g="$goal" 'BEGIN {
    r = ma / mb
    verdict = g == "" ? "" : (r <= g ? "met" : "not met")
    printf "  %-24s %7.2f ms %7.2f ms %6.2fx %6s %s\n", l, ma / 1000, mb / 1000, r,
      (g == "" ? "" : "<=" g "x"), verdict }'
done
awk -v ms="$md_ms" -v kb="$md_kb" 'BEGIN {
  printf "  %-24s %7d ms, %d MB peak (goals < 1500 ms, < 128 MB): %s\n", "Markdown 46 MB export",
    ms, kb / 1024, (ms < 1500 && kb < 128 * 1024 ? "met" : "not met") }'
