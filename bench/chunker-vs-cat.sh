#!/bin/sh
# CHUNKER beside the standard tools on one large generated text file with
# LF line ends (lines of 0 to about 100 characters), all in the page cache.
#
#   bench/chunker-vs-cat.sh CHUNKER [SIZE_MIB] [DIR]
#
# Prints the wall times of a split and a merge next to cat (and split -C,
# which does no line-end translation at all), their ratios, the peak memory
# of each CHUNKER run, and whether the merged file equals the CR LF form of
# the input.
set -eu
chunker=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mib=${2:-1024}
dir=${3:-${TMPDIR:-/tmp}/chunker-bench}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

echo "generating big.txt ($mib MiB)"
awk -v bytes=$((mib * 1048576)) 'BEGIN {
  srand(7); line = ""; for (i = 0; i < 101; i++) line = line sprintf("%c", 97 + i % 26);
  while (n < bytes) { len = int(rand() * 101); s = substr(line, 1, len); print s; n += len + 1 }
}' > big.txt
size=$(stat -c %s big.txt)
pieces=$((size / 10000000))

now() { date +%s.%N; }
# best PREP CMD: the best wall time of three runs of CMD, each after PREP
# (untimed), so that freeing the last run's output is not counted.
best() {
  b=""
  for i in 1 2 3; do
    sh -c "$1"
    t0=$(now); sh -c "$2"; t1=$(now)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

cat big.txt > /dev/null
t_cat=$(best 'rm -f copy' 'cat big.txt > copy')
t_gsplit=$(best 'rm -f x*' 'split -C 10000000 big.txt')
rm -f x*
t_split=$(best 'rm -f big.[0-9][0-9][0-9]' "'$chunker' SPLIT big.txt 10000 > /dev/null")
t_catp=$(best 'rm -f copy' 'cat big.[0-9][0-9][0-9] > copy')
t_merge=$(best 'rm -f big.out' "'$chunker' MERGE big.out > /dev/null")
rm -f copy

if [ -x /usr/bin/time ]; then
  rm -f big.[0-9][0-9][0-9]
  m_split=$(peak_kib "$chunker" SPLIT big.txt 10000)
  rm -f big.out
  m_merge=$(peak_kib "$chunker" MERGE big.out)
else
  m_split="?"; m_merge="?"
fi
if command -v unix2dos >/dev/null; then
  unix2dos -q -n big.txt want.txt
else
  sed 's/$/\r/' big.txt > want.txt
fi
if cmp -s want.txt big.out; then same=yes; else same=NO; fi

printf 'input              %s bytes, %s pieces of 10,000,000 bytes\n' "$size" "$pieces"
printf 'cat big.txt        %8.3f s\n' "$t_cat"
printf 'split -C 10000000  %8.3f s\n' "$t_gsplit"
printf 'CHUNKER SPLIT      %8.3f s   %.2f x cat   peak %s KiB\n' "$t_split" \
  "$(echo "$t_split / $t_cat" | bc -l)" "$m_split"
printf 'cat big.*          %8.3f s\n' "$t_catp"
printf 'CHUNKER MERGE      %8.3f s   %.2f x cat   peak %s KiB\n' "$t_merge" \
  "$(echo "$t_merge / $t_catp" | bc -l)" "$m_merge"
printf 'merged = CR LF form of input: %s\n' "$same"
cd / && rm -rf "$dir"
