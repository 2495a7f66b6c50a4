#!/bin/sh
# Runs the programs that were built on the sample files of this directory.
# Called by the `sample` build target with OUT (a scratch directory) and the
# path of each program (CHUNKER, REFBOOK, MCVT, MKKEY, REF2PDF) in the
# environment.
# OUT is made anew on every run: what an earlier run left there is removed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$OUT"
mkdir -p "$OUT"
for part in refbook mcvt ref2pdf chunker; do
  if [ -f "$here/sample-$part.sh" ]; then
    . "$here/sample-$part.sh"
  fi
done
echo "(All of $OUT is made anew on every run of the sample; copy away what you change there.)"
