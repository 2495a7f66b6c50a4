#!/usr/bin/env bash
# CI's fuzz smoke run: installs clang with its sanitizer and libFuzzer
# runtimes when they are missing, then runs every fuzz target of fuzz/ for
# FUZZ_TIME seconds (60 by default) under AddressSanitizer and
# UndefinedBehaviorSanitizer. Any crash, leak, sanitizer report or broken
# invariant fails the run; fuzz/run.sh prints the log of the target.
set -euo pipefail
cd "$(dirname "$0")/.."

# qpdf and pdftotext take the PDF writer's corpus after its run.
bash .ci/need.sh cmake make clang libclang-rt-14-dev qpdf poppler-utils

echo "== fuzz smoke runs, ${FUZZ_TIME:-60} s per target"
start=$SECONDS
FUZZ_BUILD_DIR=build/fuzz-ci bash fuzz/run.sh "${FUZZ_TIME:-60}"
echo "== fuzz smoke runs done in $((SECONDS - start)) s"
