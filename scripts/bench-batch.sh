#!/usr/bin/env bash
# Times a batch of 100 books through `palmdoc export` and `palmdoc import`
# with one worker and with JOBS (default: the processors the script may run
# on), and the same 100 conversions started as separate processes by
# `xargs -P JOBS`, the measure of what the machine gives independent runs;
# the three are run in turn, so that all see the same machine, and must
# give the same files. The books are 100 beginnings of the King James text
# of different lengths (about 0.5 to 1.5 MB). Run by hand; not in CI.
#   scripts/bench-batch.sh KJV.txt [RUNS] [JOBS]
# Figures are medians of RUNS runs: the wall time, the processor time of
# the batch and its workers (user + system) and the share of JOBS
# processors that it kept busy (CPU / (wall x JOBS)); then the speed-up
# over one worker. Pin the run with taskset to cores nobody else uses: the
# load average printed first says how busy the machine was. The work folder
# is made in $TMPDIR (TMPDIR=/dev/shm keeps the files in memory).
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
cmake --build build-release -j"$(nproc 2>/dev/null || echo 2)" --target palmdoc palmdoc_filter \
  >/dev/null
tool=$PWD/build-release/bin/palmdoc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/books"
for i in $(seq -w 1 100); do
  head -c $((500000 + 10#$i * 10000)) "$corpus" >"$work/books/book$i.txt"
done
# The files of a folder, the largest first: so the separate processes take
# them, as a batch does.
largest_first() { find "$1" -type f -printf '%s %p\n' | sort -k1,1nr -k2 | cut -d' ' -f2-; }
largest_first "$work/books" >"$work/books.list"

cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: //' || true)
echo "== $(nproc) processors for the runs${cpus:+ (CPUs $cpus)}, -j $jobs; load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown); work folder on" \
  "$(stat -f -c %T "$work" 2>/dev/null || echo unknown)"

# run NAME COMMAND...: runs it once, adds "wall cpu" to the list of NAME.
declare -A samples
run() {
  local name=$1 took
  shift
  took=$({ TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1) ||
    { echo "bench-batch.sh: $name failed: $*" >&2; exit 1; }
  samples[$name]+="$(awk '{ printf "%.3f:%.3f", $1, $2 + $3 }' <<<"$took") "
}
# The separate processes: each one a batch of one book (one process, one
# worker), JOBS of them at once.
separate() {  # COMMAND LIST OUTDIR
  xargs -P "$jobs" -n 1 -d '\n' "$tool" "$1" -q -d "$3" <"$2"
}

for _ in $(seq "$runs"); do
  for how in one many separate; do
    rm -rf "$work/db-$how" "$work/txt-$how"
    case $how in
      one) run "export one" "$tool" export -q -r "$work/books" -d "$work/db-$how" -j 1 ;;
      many) run "export many" "$tool" export -q -r "$work/books" -d "$work/db-$how" -j "$jobs" ;;
      separate) run "export separate" separate export "$work/books.list" "$work/db-$how" ;;
    esac
    largest_first "$work/db-$how" >"$work/db-$how.list"
    case $how in
      one) run "import one" "$tool" import -q -r "$work/db-$how" -d "$work/txt-$how" -j 1 ;;
      many) run "import many" "$tool" import -q -r "$work/db-$how" -d "$work/txt-$how" -j "$jobs" ;;
      separate) run "import separate" separate import "$work/db-$how.list" "$work/txt-$how" ;;
    esac
  done
done
for how in many separate; do
  if ! diff -r "$work/db-one" "$work/db-$how" >/dev/null ||
    ! diff -r "$work/txt-one" "$work/txt-$how" >/dev/null; then
    echo "bench-batch.sh: -j 1 and $how gave different files" >&2
    exit 1
  fi
done

# median FIELD NAME: the median of the wall times (1) or processor times (2)
median() {
  tr ' ' '\n' <<<"${samples[$2]}" | grep . | cut -d: -f"$1" | sort -n |
    awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
for command in export import; do
  one=$(median 1 "$command one")
  echo "$command of 100 books:"
  for how in one many separate; do
    wall=$(median 1 "$command $how")
    cpu=$(median 2 "$command $how")
    case $how in
      one) label="-j 1"; j=1 ;;
      many) label="-j $jobs"; j=$jobs ;;
      separate) label="xargs -P $jobs"; j=$jobs ;;
    esac
    awk -v l="$label" -v w="$wall" -v c="$cpu" -v j="$j" -v one="$one" 'BEGIN {
      printf "  %-12s %6.2f s, CPU %6.2f s, %3.0f%% of %d busy, %5.1fx one worker\n",
             l, w, c, 100 * c / (w * j), j, one / w }'
  done
done
echo "outputs identical with -j 1, -j $jobs and separate processes"
