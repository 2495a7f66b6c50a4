# CHUNKER on a generated text of about 3 MB: split into pieces of about
# 100,000 bytes, merged back, and the result checked against the CR LF form
# of the original. Sourced by run-sample.sh with $OUT and $CHUNKER set.
dir="$OUT/chunker"
mkdir -p "$dir"
awk 'BEGIN { for (i = 1; i <= 60000; i++) printf "line %6d of the sample text, %s\n", i, substr("abcdefghijklmnopqrstuvwxyz", 1, i % 27) }' \
  > "$dir/MAMMOTH.DAT"
(cd "$dir" && "$CHUNKER" SPLIT MAMMOTH.DAT 100 | tail -n 4)
(cd "$dir" && "$CHUNKER" MERGE MAMMOTH.NEW | tail -n 3)
sed 's/$/\r/' "$dir/MAMMOTH.DAT" > "$dir/expected"
if cmp -s "$dir/expected" "$dir/MAMMOTH.NEW"; then
  echo "CHUNKER: $dir/MAMMOTH.DAT split into $(ls "$dir" | grep -c '\.[0-9][0-9][0-9]$') pieces and merged back into MAMMOTH.NEW, identical to its CR LF form."
else
  echo "CHUNKER: MAMMOTH.NEW differs from the CR LF form of MAMMOTH.DAT" >&2
  exit 1
fi
rm -f "$dir/expected"
