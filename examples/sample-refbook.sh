# Sourced by run-sample.sh: builds the sample manual with refbook.
# The sample editor directory is examples/refbook; refbook runs in a copy of
# it, answering the page-length question with 60 (a laser printer's page).
# DEFAULT.KEY there is built from default-keys.txt by tavro-mkkey ($MKKEY),
# here as a user would, and checked against the one in examples/refbook.
if [ -n "${REFBOOK:-}" ]; then
  rb_dir="$OUT/refbook"
  mkdir -p "$rb_dir"
  for f in ONLINE.HLP LICENSE.DOC OMBUDSMN.ASP REGISTER.ME INVOICE.DOC; do
    cp "$here/refbook/$f" "$rb_dir/"
  done
  if [ -n "${MKKEY:-}" ]; then
    "$MKKEY" "$here/refbook/default-keys.txt" "$rb_dir/DEFAULT.KEY"
    if ! cmp -s "$here/refbook/DEFAULT.KEY" "$rb_dir/DEFAULT.KEY"; then
      echo "refbook: DEFAULT.KEY built by tavro-mkkey differs from examples/refbook/DEFAULT.KEY" >&2
      exit 1
    fi
    echo "== refbook: DEFAULT.KEY built from default-keys.txt by $MKKEY"
  else
    cp "$here/refbook/DEFAULT.KEY" "$rb_dir/"
  fi
  echo "== refbook: building the User Reference Manual in $rb_dir"
  # The same run also writes MANUAL.PDF.
  (cd "$rb_dir" && printf '60\n' | "$REFBOOK" --pdf)
  echo
  echo "== refbook: the manual is $rb_dir/MANUAL.REF"
  echo "   (code page 437 text, pages end with a form feed; on a UTF-8 terminal try:"
  echo "   iconv -f CP437 -t UTF-8 $rb_dir/MANUAL.REF | less)"
  echo "   and $rb_dir/MANUAL.PDF (try: pdftoppm -png -r 50 -f 5 -l 5 MANUAL.PDF page)"
fi
