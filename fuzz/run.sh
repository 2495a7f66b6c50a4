#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each of them for TIME seconds,
# one target per core, on as many cores as given.
#
#   fuzz/run.sh TIME [TARGET...]     # e.g. fuzz/run.sh 60, fuzz/run.sh 600 chunker
#
#   FUZZ_FLAVOUR=asan    (the default) AddressSanitizer, UndefinedBehaviorSanitizer
#                        and the standard library's bounds checks, in build/fuzz
#   FUZZ_FLAVOUR=assert  the bounds checks alone (_GLIBCXX_ASSERTIONS), several
#                        times faster, in build/fuzz-assert
#   FUZZ_JOBS=N          cores to use (default: all); targets beyond N wait
#   FUZZ_BUILD_DIR=DIR   another build directory
#
# The corpus of each target grows in build/fuzz/corpus/TARGET, seeded from
# fuzz/seeds/TARGET and from the bundled sample files; anything a target
# finds lands in build/fuzz/findings/TARGET, its log in build/fuzz/logs.
# Exits non-zero when any target crashed, leaked, timed out, ran out of
# memory or broke an invariant, or when a target could not be run at all;
# after the PDF writer's run, also when qpdf --check or pdftotext does not
# take a PDF of its corpus (the PDFs in build/fuzz/corpus-pdf).
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh TIME [TARGET...]" >&2
  exit 2
fi
time_s=$1
shift

flavour=${FUZZ_FLAVOUR:-asan}
case $flavour in
  asan) sanitize=ON default_build=build/fuzz ;;
  assert) sanitize=OFF default_build=build/fuzz-assert ;;
  *)
    echo "fuzz/run.sh: FUZZ_FLAVOUR is asan or assert, not '$flavour'" >&2
    exit 2
    ;;
esac
build=${FUZZ_BUILD_DIR:-$default_build}
mkdir -p "$build"
cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [[ -z $cxx ]]; then
  echo "fuzz/run.sh: clang++ is needed (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 2
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_FUZZ=ON -DTAVRO_FUZZ_SANITIZE="$sanitize" -DTAVRO_HARDENING=OFF \
  >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
jobs=${FUZZ_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" --target all >"$build.build.log" 2>&1 ||
  { tail -n 60 "$build.build.log"; exit 1; }

all_targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [[ -x $exe ]] && all_targets+=("${exe##*/fuzz_}")
done
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

# Inputs a target reads whole or behind its leading mode byte; the bundled
# sample files make the first seeds, so that the fuzzer starts from real
# files rather than from nothing.
seed_corpus() {
  local target=$1 dir=$2 f
  mkdir -p "$dir"
  if [[ -d fuzz/seeds/$target ]]; then
    cp -n fuzz/seeds/"$target"/* "$dir"/ 2>/dev/null || true
  fi
  case $target in
    key_bindings)
      [[ -f examples/refbook/DEFAULT.KEY ]] && cp -n examples/refbook/DEFAULT.KEY "$dir/sample.key"
      ;;
    help_text)
      # Mode byte: page length 60, the sample's key bindings.
      [[ -f examples/refbook/ONLINE.HLP ]] &&
        { printf '\x28\x01'; head -c 60000 examples/refbook/ONLINE.HLP; } >"$dir/sample.hlp"
      ;;
    mac_expand)
      for f in examples/mcvt/*.MAC examples/mcvt/*.mac; do
        [[ -f $f ]] && cp -n "$f" "$dir/sample-${f##*/}"
      done
      ;;
    m_compile)
      for f in examples/mcvt/*.M examples/mcvt/*.m; do
        [[ -f $f ]] && cp -n "$f" "$dir/sample-${f##*/}"
      done
      ;;
    text_pages)
      # Mode byte: pages of 60 lines, reads of any size; the help text with
      # a form feed before each topic and CR LF line ends.
      [[ -f examples/refbook/ONLINE.HLP ]] &&
        { printf '\x28\x00'; head -c 20000 examples/refbook/ONLINE.HLP | sed 's/^!/\f!/; s/$/\r/'; } \
          >"$dir/sample.txt"
      ;;
    pdf_writer)
      # Mode bytes: 66 lines on letter, code page 437; then 60 lines on a4
      # with the header, in code page 850.
      [[ -f examples/refbook/ONLINE.HLP ]] &&
        { printf '\x30\x00'; head -c 8000 examples/refbook/ONLINE.HLP | sed 's/^!/\f!/; s/$/\r/'; } \
          >"$dir/sample.txt" &&
        { printf '\x36\x01'; head -c 3000 examples/refbook/ONLINE.HLP; } >"$dir/sample-850.txt"
      ;;
    chunker)
      [[ -f examples/refbook/ONLINE.HLP ]] &&
        { printf '\x00'; head -c 60000 examples/refbook/ONLINE.HLP; } >"$dir/sample-split.txt"
      ;;
  esac
  return 0
}

# Per-target options: the longest input worth trying, and the dictionary.
options_for() {
  case $1 in
    # The splits into 999 pieces take a hundred times as long as most runs:
    # chosen less often for that, they no longer take most of the time.
    chunker) echo "-max_len=20000 -entropic_scale_per_exec_time=1" ;;
    help_text) echo "-max_len=20000" ;;
    key_bindings) echo "-max_len=1400" ;;
    text_pages) echo "-max_len=20000" ;;
    truetype) echo "-max_len=20000" ;;
    pdf_writer) echo "-max_len=8000" ;;
    mac_expand) echo "-max_len=30000" ;;
    m_compile) echo "-max_len=30000 -dict=fuzz/m_compile.dict" ;;
    *) echo "" ;;
  esac
}

mkdir -p "$build/logs"
# The streams buffer 1 MiB blocks; a quarantine of 64 MiB still holds many
# freed blocks for use-after-free checks without the fourfold slowdown that
# recycling the default 256 MiB of them costs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== fuzzing ${#targets[@]} target(s) for $time_s s each, $flavour build in $build, $jobs core(s)"
pids=()
names=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  if [[ ! -x $exe ]]; then
    echo "fuzz/run.sh: no fuzz target '$t' (have: ${all_targets[*]})" >&2
    exit 2
  fi
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  seed_corpus "$t" "$corpus"
  mkdir -p "$findings"
  # shellcheck disable=SC2046
  "$exe" -max_total_time="$time_s" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$findings/" $(options_for "$t") "$corpus" \
    >"$build/logs/$t.log" 2>&1 &
  pids+=($!)
  names+=("$t")
  # Keep at most one target per core running.
  while (($(jobs -rp | wc -l) >= jobs)); do sleep 1; done
done

failed=0
for i in "${!pids[@]}"; do
  t=${names[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/logs/$t.log"
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -E '^#[0-9]+' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' | tail -n 1 || true)
  corpus_n=$(find "$build/corpus/$t" -type f | wc -l)
  found=$(find "$build/findings/$t" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)
  printf '%-13s %10s execs %7s/s  %-22s corpus %5d  ' "$t" "$execs" "$speed" "${cov:-cov: ?}" "$corpus_n"
  if ((status != 0 || found > 0)); then
    echo "FAILED (exit $status, $found finding(s))"
    find "$build/findings/$t" -type f | sed 's/^/    finding: /'
    failed=1
    echo "---- $log (last 60 lines)"
    tail -n 60 "$log"
    echo "----"
  else
    echo "ok, no findings"
  fi
done

# The PDF writer's corpus, each input made a PDF once more, for the readers
# that are too slow to run on every input: qpdf's check must pass, and
# pdftotext must give back every glyph drawn, in the text's order (blanks
# and line ends aside, which it lays out as it sees fit).
if [[ " ${targets[*]} " == *" pdf_writer "* ]] && command -v qpdf >/dev/null &&
  command -v pdftotext >/dev/null; then
  pdfs="$build/corpus-pdf"
  rm -rf "$pdfs"
  mkdir -p "$pdfs"
  FUZZ_PDF_DIR="$pdfs" "$build/fuzz/fuzz_pdf_writer" -runs=0 "$build/corpus/pdf_writer" \
    >"$build/logs/pdf_writer-readers.log" 2>&1 || true
  checked=0 bad=0
  for pdf in "$pdfs"/*.pdf; do
    [[ -e $pdf ]] || continue
    checked=$((checked + 1))
    if ! qpdf --check "$pdf" >"$pdf.qpdf" 2>&1; then
      echo "qpdf --check fails on $pdf:" && head -n 20 "$pdf.qpdf"
      bad=$((bad + 1))
      continue
    fi
    want=${pdf%.pdf}.want
    [[ -f $want ]] || continue
    if ! pdftotext -raw -enc UTF-8 "$pdf" - 2>"$pdf.err" | sed 's/\xc2\xa0//g' | tr -d ' \n\f' |
      cmp -s - "$want" || [[ -s $pdf.err ]]; then
      echo "pdftotext does not give back the text of $pdf (input: ${pdf%.pdf}.in, want: $want)"
      bad=$((bad + 1))
    fi
  done
  printf '%-13s %10s PDFs of the corpus through qpdf and pdftotext  ' pdf_writer "$checked"
  if ((bad > 0 || checked == 0)); then
    echo "FAILED ($bad)"
    failed=1
  else
    echo "ok"
  fi
fi
exit "$failed"
