#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and tested under Wine,
# the end-to-end tests included. Called at the end of .ci/run; can be run
# alone from the top of the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Linux programs too (g++ and the libraries of the Linux build), to
# hold the Windows PDFs to their bytes.
bash .ci/need.sh cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev fonts-dejavu-core wine wine64 googletest \
  g++ pkg-config zlib1g-dev libfontconfig-dev libpaper-dev

# As fast alone as when .ci/run calls it, which sets these already.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-8}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-8}"

# Wine keeps Windows names on the Linux file system in the locale's
# character set: the tests of names in Cyrillic, CJK or emoji need a UTF-8
# locale. C.UTF-8 is built into the C library of Debian 12 and later;
# elsewhere one is generated.
utf8_locale=C.UTF-8
if [ "$(LC_ALL=$utf8_locale locale charmap 2>/dev/null)" != UTF-8 ]; then
  bash .ci/need.sh locales
  utf8_locale=en_US.UTF-8
  if [ "$(LC_ALL=$utf8_locale locale charmap 2>/dev/null)" != UTF-8 ]; then
    sed -i 's/^# *en_US.UTF-8 UTF-8/en_US.UTF-8 UTF-8/' /etc/locale.gen
    locale-gen
  fi
fi
export LC_ALL=$utf8_locale

build="$PWD/build/windows"
mkdir -p "$build"
# Wine keeps its Windows installation (the prefix) in WINEPREFIX, by default
# under HOME; both go into the build tree so that nothing of the user's is
# touched and a clean build starts from a clean prefix.
export WINEPREFIX="$build/wine"
export HOME="$build/wine-home"
export WINEDEBUG=-all
# No desktop menu entries, and no offer to download Mono or Gecko.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
mkdir -p "$WINEPREFIX" "$HOME"

# One wineserver for the whole run: without it each test program starts and
# stops its own, which costs seconds a test and, with tests in parallel,
# can leave CTest waiting for ever.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null || true' EXIT
# wineboot starts Wine's background services (services.exe, winedevice.exe
# and others), which live as long as the wineserver and keep open whatever
# output they inherit. Started here with their output in a file, they hold
# no pipe of CTest's; started by the first test program instead, they would
# keep its pipe open and CTest would wait for its end until the timeout.
start=$SECONDS
if ! wineboot -i </dev/null >"$build/wineboot.log" 2>&1; then
  cat "$build/wineboot.log"
  exit 1
fi
echo "== Wine prefix ready in $((SECONDS - start)) s"

start=$SECONDS
cmake --preset windows
cmake --build --preset windows
echo "== Windows build done in $((SECONDS - start)) s"

start=$SECONDS
# Wine, on a loaded machine, now and then fails to start a process at all
# ("error 1359"), whichever test it was: a test that fails is run once more,
# and a failure that comes back fails the run.
ctest --preset windows --repeat until-pass:2
echo "== Windows tests under Wine done in $((SECONDS - start)) s"

# The .zip for Windows users: it must hold the programs, and each must start
# from there with no DLL beside it.
cpack --preset windows
zip=$(ls build/packages/*-windows-x86_64.zip)
rm -rf "$build/zip-test"
mkdir -p "$build/zip-test"
(cd "$build/zip-test" && cmake -E tar xf "$OLDPWD/$zip")
found=0
for exe in "$build"/zip-test/*/bin/*.exe; do
  [ -e "$exe" ] || continue
  found=$((found + 1))
  # Started wrongly, each program says how to use it; silence means that it
  # did not start at all (Wine's status 53 for a missing DLL, for one).
  out=$(cd "$build/zip-test" && wine "$exe" extra-argument </dev/null 2>&1 || true)
  if [ -z "$out" ]; then
    echo "$(basename "$exe") from the .zip printed nothing" >&2
    exit 1
  fi
  echo "== $(basename "$exe") from the .zip starts"
done
if ((found == 0)); then
  echo "no program in $zip" >&2
  exit 1
fi

# A name outside every ANSI code page, typed as a user would, through the
# CHUNKER of the .zip: its pieces are cut from the name as on Linux.
chunker_exe=$(ls "$build"/zip-test/*/bin/CHUNKER.exe)
work="$build/zip-test/names"
mkdir -p "$work"
name=$'\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5-\xe2\x82\xac.txt'  # Данные-€.txt
base=$'\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd'                                  # Данн
seq 1 2000 > "$work/$name"
(cd "$work" && wine "$chunker_exe" split "$name" 2 </dev/null >split.out 2>&1) || true
(cd "$work" && wine "$chunker_exe" merge "$base.new" </dev/null >merge.out 2>&1) || true
if ! [ -f "$work/$base.001" ] || ! cmp -s <(sed 's/$/\r/' "$work/$name") "$work/$base.new"; then
  echo "CHUNKER.exe from the .zip does not split and merge $name:" >&2
  cat "$work/split.out" "$work/merge.out" >&2
  exit 1
fi
echo "== CHUNKER.exe from the .zip splits and merges $name"

# The PDF from the .zip's programs, under a name outside every ANSI code
# page, and the font's licence beside them.
ref2pdf_exe=$(ls "$build"/zip-test/*/bin/ref2pdf.exe)
printf '\xc9\xcd\xbb\r\n\xba\x82\xba\r\n\xc8\xcd\xbc\r\n' >"$work/$name"
(cd "$work" && wine "$ref2pdf_exe" --paper a4 "$name" </dev/null >ref2pdf.out 2>&1) || true
pdf="$work/${name%.txt}.pdf"
if ! [ -f "$pdf" ] || [ "$(head -c 5 "$pdf")" != "%PDF-" ]; then
  echo "ref2pdf.exe from the .zip makes no PDF of $name:" >&2
  cat "$work/ref2pdf.out" >&2
  exit 1
fi
echo "== ref2pdf.exe from the .zip makes $(basename "$pdf")"
if ! ls "$build"/zip-test/*/FONT-LICENSE.txt >/dev/null 2>&1; then
  echo "the .zip lacks FONT-LICENSE.txt" >&2
  exit 1
fi
