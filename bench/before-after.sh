#!/bin/sh
# The benchmarks of two build trees side by side, to see what a change of
# build flags (or of code) costs:
#
#   bench/before-after.sh BEFORE_BUILD AFTER_BUILD [ROUNDS]
#
# Both trees are configured with -DTAVRO_BUILD_BENCH=ON and have
# chunker_bench, mcvt_bench and refbook_bench built, e.g.
#   cmake -S . -B build/bench-before -DCMAKE_BUILD_TYPE=Release \
#     -DTAVRO_BUILD_BENCH=ON -DTAVRO_HARDENING=OFF
#   cmake --preset bench
# Each round runs every benchmark below once in each tree, one right after
# the other (which goes first alternates), so that both see the same load;
# for each benchmark the script prints the median wall time of each tree
# and the median of the per-round ratios AFTER/BEFORE. ROUNDS defaults to 5.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 BEFORE_BUILD AFTER_BUILD [ROUNDS]" >&2
  exit 2
fi
before=$1
after=$2
rounds=${3:-5}
case $rounds in '' | *[!0-9]*)
  echo "$0: ROUNDS is a whole number" >&2
  exit 2
  ;;
esac
[ "$rounds" -ge 1 ] || rounds=1

# program:benchmark, the split, merge, expansion and refbook runs.
benches="chunker_bench:BM_Split/lf_text chunker_bench:BM_Split/crlf_text chunker_bench:BM_Merge
mcvt_bench:BM_ExpandLargeFile refbook_bench:BM_RefbookRun"

for tree in "$before" "$after"; do
  for b in $benches; do
    if [ ! -x "$tree/bench/${b%%:*}" ]; then
      echo "$0: no $tree/bench/${b%%:*}" >&2
      exit 2
    fi
  done
done

# run TREE PROGRAM BENCHMARK: the wall time of one run, in milliseconds.
# Google Benchmark adds options to a name (BM_RefbookRun/min_time:2.000),
# so the filter takes them; it matches one benchmark, the line after the
# CSV header.
run() {
  "$1/bench/$2" --benchmark_filter="^$3(/.*)?\$" --benchmark_format=csv 2>/dev/null |
    awk -F, '
      NR == 2 {
        t = $3; unit = $5
        if (unit == "ns") t /= 1e6; else if (unit == "us") t /= 1e3; else if (unit == "s") t *= 1e3
        printf "%.3f\n", t; found = 1
      }
      END { if (!found) exit 1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "before: $before"
echo "after:  $after"
echo "$rounds rounds; $(nproc) cores; load $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo '?')"
printf '%-30s %12s %12s %14s   %s\n' benchmark "before ms" "after ms" "after/before" "per round"
for b in $benches; do
  program=${b%%:*}
  name=${b#*:}
  bt=""
  at=""
  ratios=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    if [ $((i % 2)) -eq 0 ]; then
      x=$(run "$before" "$program" "$name")
      y=$(run "$after" "$program" "$name")
    else
      y=$(run "$after" "$program" "$name")
      x=$(run "$before" "$program" "$name")
    fi
    bt="$bt $x"
    at="$at $y"
    ratios="$ratios $(awk -v a="$y" -v b="$x" 'BEGIN { printf "%.3f", a / b }')"
    i=$((i + 1))
  done
  printf '%-30s %12s %12s %14s  %s\n' "$name" \
    "$(echo $bt | tr ' ' '\n' | median)" "$(echo $at | tr ' ' '\n' | median)" \
    "$(echo $ratios | tr ' ' '\n' | median)" "$ratios"
done
echo "load $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo '?')"
