#!/usr/bin/env bash
# The Windows ref2pdf and refbook --pdf, run under Wine, beside the Linux
# ones built from the same sources: given SOURCE_DATE_EPOCH, the same text
# and options must make the same bytes, also under names that no ANSI code
# page holds. Run by CTest in the Windows build:
#   pdf_same_bytes_test.sh WINE WIN_REF2PDF WIN_REFBOOK LINUX_REF2PDF LINUX_REFBOOK SAMPLE_DIR
set -euo pipefail
wine=$1 win_ref2pdf=$2 win_refbook=$3 linux_ref2pdf=$4 linux_refbook=$5 sample=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1767225600
failed=0

# Code page 437's boxes and accents, a CR overstrike, a tab, a form feed and
# a line wider than the page.
text() {
  printf '\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb\r\n'
  printf '\xba Caf\x82 \x9a\x81 \xba\r\n'
  printf '\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc\r\n'
  printf 'Name\r____\r\n\tindented\r\n\f'
  printf 'w%.0s' {1..300}
  printf '\r\n'
  for i in $(seq 0 149); do printf 'line %d\r\n' "$i"; done
}

# same CASE OUT PROGRAM-PAIR ARGS...: runs both programs in fresh
# directories holding the same files (set up by the caller's `files`),
# and compares their output, messages and PDF.
same() {
  local case=$1 out=$2 which=$3
  shift 3
  local w="$work/$case/windows" l="$work/$case/linux"
  mkdir -p "$w" "$l"
  files "$w"
  files "$l"
  local win linux
  if [[ $which == ref2pdf ]]; then win=$win_ref2pdf linux=$linux_ref2pdf; else win=$win_refbook linux=$linux_refbook; fi
  local ws=0 ls=0
  (cd "$w" && "$wine" "$win" "$@" <"$work/answer" >"$w.out" 2>"$w.err") || ws=$?
  (cd "$l" && "$linux" "$@" <"$work/answer" >"$l.out" 2>"$l.err") || ls=$?
  if ((ws != 0 || ls != 0)); then
    echo "$case: exit status $ws under Wine, $ls on Linux"
    cat "$w.out" "$w.err" "$l.out" "$l.err"
    failed=1
    return
  fi
  if ! cmp -s <(tr -d '\r' <"$w.out") "$l.out"; then
    echo "$case: the messages differ:"
    diff <(tr -d '\r' <"$w.out") "$l.out" || true
    failed=1
  fi
  if ! [[ -f $w/$out && -f $l/$out ]]; then
    echo "$case: no $out (Windows: $([[ -f $w/$out ]] && echo yes || echo no), Linux: $([[ -f $l/$out ]] && echo yes || echo no))"
    failed=1
  elif ! cmp "$w/$out" "$l/$out"; then
    echo "$case: the PDFs differ"
    failed=1
  else
    echo "$case: $(stat -c %s "$l/$out") bytes, the same from both builds"
  fi
}

printf '' >"$work/answer"
text >"$work/text.txt"
touch -d @1764547200 "$work/text.txt"
files() { cp -p "$work/text.txt" "$1/"; }
same letter text.pdf ref2pdf --paper letter text.txt
same a4-landscape text.pdf ref2pdf --paper a4 --landscape --lines 40 text.txt
same letter-header text.pdf ref2pdf --paper letter --header --title 'Café €' text.txt
if "$linux_ref2pdf" --help | grep -q -- --codepage; then
  same a4-866 text.pdf ref2pdf --paper a4 --codepage 866 text.txt
else
  echo "a4-866: skipped, this ref2pdf has no --codepage"
fi

name='Данные-€'
files() { cp -p "$work/text.txt" "$1/$name.txt"; }
same names-outside-cp1252 "$name.pdf" ref2pdf --paper a4 --header "$name.txt"

printf '60\n' >"$work/answer"
files() { cp -p "$sample"/* "$1/"; }
same manual MANUAL.PDF refbook --pdf --paper a4

exit "$failed"
