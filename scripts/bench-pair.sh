#!/usr/bin/env bash
# Times two commands in alternating whole-process runs (A B A B ...), so that
# both see the same machine, and prints each one's median wall time and their
# ratio. For before/after comparisons of two builds on the same input.
#   scripts/bench-pair.sh [-n RUNS] 'COMMAND A' 'COMMAND B'
set -euo pipefail
runs=21
if [[ ${1:-} == -n ]]; then
  runs=$2
  shift 2
fi
if [[ $# -ne 2 ]]; then
  echo "usage: scripts/bench-pair.sh [-n RUNS] 'COMMAND A' 'COMMAND B'" >&2
  exit 2
fi
# Microseconds from bash's own clock: a `date` process a reading would add
# its start-up to every run.
now_us() { local t=${EPOCHREALTIME//[!0-9]/}; printf -v "$1" '%s' "$((10#$t))"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
a=() b=()
eval "$1" >/dev/null 2>&1 || { echo "bench-pair.sh: command A fails: $1" >&2; exit 1; }
eval "$2" >/dev/null 2>&1 || { echo "bench-pair.sh: command B fails: $2" >&2; exit 1; }
for _ in $(seq "$runs"); do
  now_us t0; eval "$1" >/dev/null 2>&1; now_us t1; a+=($((t1 - t0)))
  now_us t0; eval "$2" >/dev/null 2>&1; now_us t1; b+=($((t1 - t0)))
done
ma=$(printf '%s\n' "${a[@]}" | median)
mb=$(printf '%s\n' "${b[@]}" | median)
awk -v ma="$ma" -v mb="$mb" -v n="$runs" 'BEGIN {
  printf "A %9.2f ms (median of %d)\nB %9.2f ms\nB/A %.3f\n", ma / 1000, n, mb / 1000, mb / ma }'
