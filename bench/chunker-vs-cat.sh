#!/bin/sh
# CHUNKER against cat on one large generated text file with LF line ends
# (short lines of numbers), all in the page cache.
#
#   bench/chunker-vs-cat.sh CHUNKER [SIZE_MIB [PAIRS [DIR [OTHER_CHUNKER]]]]
#
# SIZE_MIB is the size of the text (default 1024), PAIRS the number of
# interleaved rounds per case (default 5, at least 1), DIR the directory
# under which the script makes a fresh directory of its own (default
# $TMPDIR or /tmp). OTHER_CHUNKER, when given, is a second build (an
# earlier one, say) run in the same rounds, so that the two are compared
# under the same load. Only the files the script made are removed, and then
# its own directory. Needs nothing beyond the shell and coreutils; the peak
# resident set is shown when GNU time is installed as /usr/bin/time.
#
# BENCH_TEXT=words makes the text one of words, lines of 31 to 71
# characters (42 on average), instead of the numbers. CHUNKER_THREADS
# reaches the CHUNKER runs as it is set. Every timed run starts after a
# sync (BENCH_SYNC=0 turns that off).
#
# Four cases, each as rounds run A [B] cat, B cat A, cat A B ..., with the
# median time of each and the median of the per-round ratios to cat:
#   1. split into 10 MB pieces (about four for 20 MB or less) in a fresh
#      directory / cat big.txt > copy.txt
#      (the pieces and copy.txt removed before each run, untimed);
#   2. split again over the pieces of the last split / cat over the
#      copy.txt of the last cat;
#   3. merge into big.out / cat big.[0-9][0-9][0-9] > copy.txt (big.out
#      and copy.txt removed before each run, untimed);
#   4. merge again over big.txt, the file the pieces are of, which the
#      first run turns into its CR LF form / cat over the
#      copy.txt of the last cat.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 CHUNKER [SIZE_MIB [PAIRS [DIR]]]" >&2
  exit 2
fi
case $1 in
  /*) chunker=$1 ;;
  *) chunker=$(pwd)/$1 ;;
esac
mib=${2:-1024}
pairs=${3:-5}
parent=${4:-${TMPDIR:-/tmp}}
other=""
if [ $# -ge 5 ]; then
  case $5 in
    /*) other=$5 ;;
    *) other=$(pwd)/$5 ;;
  esac
fi
case $mib$pairs in *[!0-9]*)
  echo "$0: SIZE_MIB and PAIRS are whole numbers" >&2
  exit 2
  ;;
esac
if [ "$mib" -lt 1 ]; then
  echo "$0: SIZE_MIB is at least 1" >&2
  exit 2
fi
[ "$pairs" -ge 1 ] || pairs=1

work=$(mktemp -d "$parent/chunker-bench.XXXXXX")
cleanup() {
  cd "$work" 2>/dev/null && rm -f big.txt words.txt copy.txt big.out big.[0-9][0-9][0-9]
  cd / && rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cd "$work"

bytes=$((mib * 1048576))
text=${BENCH_TEXT:-numbers}
echo "generating big.txt ($mib MiB of $text) in $work"
case $text in
  numbers)
    # Lines of five numbers: 20 to 50 characters.
    seq 1 4000000000 | paste -d ' ' - - - - - | head -c "$bytes" > big.txt
    ;;
  words)
    # Numbers with their prime factors, two to a line, spelt in letters:
    # words of one to eight letters, lines of uneven length. 40 MiB of it
    # repeated, longer than any cache.
    seq 1000000 9999999 | factor | paste -d ' ' - - | tr '0-9:' 'etaoinshrd,' |
      head -c 41943040 > words.txt
    while :; do cat words.txt || exit 0; done | head -c "$bytes" > big.txt
    rm -f words.txt
    ;;
  *)
    echo "$0: BENCH_TEXT is numbers or words" >&2
    exit 2
    ;;
esac
size=$(wc -c < big.txt)
lines=$(wc -l < big.txt)
cat big.txt > /dev/null
# Pieces of 10 MB (a size of 10000 thousand bytes), or, for a text of 20 MB
# or less, about four pieces.
count=10000
if [ "$size" -le 20000000 ]; then count=$((size / 4000)); fi

# Microseconds since the epoch, from date's nanoseconds.
now() { t=$(date +%s%N); echo $((t / 1000)); }
# timed CMD: runs CMD and sets elapsed to its wall time in microseconds; a
# command that fails ends the script.
timed() {
  t0=$(now)
  if ! sh -c "$1"; then
    echo "$0: failed: $1" >&2
    exit 1
  fi
  t1=$(now)
  elapsed=$((t1 - t0))
}
# Before each timed run, what the runs before it wrote goes out to the
# disk: otherwise a run shares the machine with the write-back of the last
# run's gigabyte, and a single round can take twice as long as the next.
# BENCH_SYNC=0 leaves that out.
settle() {
  [ "${BENCH_SYNC:-1}" = 0 ] || sync
}
# The words given, the first moved to the end.
rotate() {
  first=$1
  shift
  echo "$@" "$first"
}
# The median of numbers, one a line (the lower middle for an even count).
median() {
  set -- $(sort -n)
  shift $((($# - 1) / 2))
  echo "$1"
}
# micro to seconds with three decimals; a ratio of thousandths likewise.
secs() { printf '%d.%03d' $(($1 / 1000000)) $((($1 % 1000000) / 1000)); }
thousandths() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# run_case LABEL PREP_CAT CMD_CAT PREP CMD: PAIRS rounds, each running CMD
# once per CHUNKER build (named to it by $exe) and CMD_CAT once, every run
# after its untimed PREP. Each round starts one place further along the
# order A [B] cat, so that every command runs as often first as last: on
# a virtual machine the first run of a round, the one after the sync that
# writes out the last round's gigabyte, has been seen to run slower,
# whichever command it was. Two-way rounds (no OTHER_CHUNKER) treat the
# two alike: each comes after the write-back of the other's output in every
# other round. With three the slots do not fall evenly on the two builds.
run_case() {
  label=$1 prep_cat=$2 cmd_cat=$3 prep=$4 cmd=$5
  order="A cat"
  [ -z "$other" ] || order="A B cat"
  a_times="" b_times="" c_times="" a_ratios="" b_ratios=""
  i=0
  while [ "$i" -lt "$pairs" ]; do
    for who in $order; do
      if [ "$who" = cat ]; then
        sh -c "$prep_cat"
        settle
        timed "$cmd_cat"
        c=$elapsed
      else
        if [ "$who" = A ]; then exe=$chunker; else exe=$other; fi
        export exe
        sh -c "$prep"
        settle
        timed "$cmd"
        eval "t_$who=\$elapsed"
      fi
    done
    [ "$c" -gt 0 ] || c=1
    c_times="$c_times $c"
    a_times="$a_times $t_A"
    a_ratios="$a_ratios $((t_A * 1000 / c))"
    if [ -n "$other" ]; then
      b_times="$b_times $t_B"
      b_ratios="$b_ratios $((t_B * 1000 / c))"
    fi
    order=$(rotate $order)
    i=$((i + 1))
  done
  mc=$(echo $c_times | tr ' ' '\n' | median)
  report() {
    m=$(echo $2 | tr ' ' '\n' | median)
    mr=$(echo $3 | tr ' ' '\n' | median)
    all=""
    for r in $3; do all="$all $(thousandths "$r")"; done
    printf '%-34s %-5s %s s   cat %s s   median ratio %s   (rounds:%s)\n' "$label" "$1" \
      "$(secs "$m")" "$(secs "$mc")" "$(thousandths "$mr")" "$all"
  }
  report "this" "$a_times" "$a_ratios"
  [ -z "$other" ] || report "other" "$b_times" "$b_ratios"
}

peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
  else
    echo "?"
  fi
}

echo "input: $text, $size bytes, $lines lines; CHUNKER_THREADS=${CHUNKER_THREADS:-(unset)}; BENCH_SYNC=${BENCH_SYNC:-1}; pieces of $count thousand bytes; $pairs rounds per case;" \
  "$(nproc) cores;" \
  "load $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo '?')"
echo "this: $chunker"
[ -z "$other" ] || echo "other: $other"
run_case "1. split, fresh directory" \
  'rm -f copy.txt' 'cat big.txt > copy.txt' \
  'rm -f big.[0-9][0-9][0-9]' "\"\$exe\" SPLIT big.txt $count > /dev/null"
count_pieces() {
  set -- big.[0-9][0-9][0-9]
  if [ -e "$1" ]; then echo $#; else echo 0; fi
}
pieces=$(count_pieces)
run_case "2. split again over old pieces" \
  ':' 'cat big.txt > copy.txt' \
  ':' "\"\$exe\" SPLIT big.txt $count > /dev/null"
run_case "3. merge" \
  'rm -f copy.txt' 'cat big.[0-9][0-9][0-9] > copy.txt' \
  'rm -f big.out' "\"\$exe\" MERGE big.out > /dev/null"
# The merged file is the input with a CR before every LF: same bytes once
# the CRs are taken out, and one byte more per line.
out_size=$(wc -c < big.out)
if [ "$(tr -d '\r' < big.out | cksum)" = "$(cksum < big.txt)" ] &&
  [ "$out_size" -eq $((size + lines)) ]; then
  same=yes
else
  same=NO
fi
# The pieces record that they are big.txt's, and a merge over an existing
# file replaces only that one: the old target is big.txt itself, which the
# first run turns into its CR LF form and every later one writes again.
run_case "4. merge again over its target" \
  ':' 'cat big.[0-9][0-9][0-9] > copy.txt' \
  ':' "\"\$exe\" MERGE big.txt > /dev/null"
echo "load at the end: $(cut -d ' ' -f 1-3 /proc/loadavg 2>/dev/null || echo '?')"
rm -f copy.txt

peaks() {
  rm -f big.[0-9][0-9][0-9]
  m_split=$(peak "$1" SPLIT big.txt "$count")
  m_again=$(peak "$1" SPLIT big.txt "$count")
  rm -f big.out
  m_merge=$(peak "$1" MERGE big.out)
  echo "peak resident set (KiB), $2: split $m_split, split again $m_again, merge $m_merge"
}
echo "pieces made: $pieces"
peaks "$chunker" this
[ -z "$other" ] || peaks "$other" other
echo "merged = CR LF form of the input: $same"
