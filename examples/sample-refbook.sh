# Sourced by run-sample.sh: builds the sample manual with refbook.
# The sample editor directory is examples/refbook; refbook runs in a copy of
# it, answering the page-length question with 60 (a laser printer's page).
# DEFAULT.KEY there is built from default-keys.txt by the project's mkkey.
if [ -n "${REFBOOK:-}" ]; then
  rb_dir="$OUT/refbook"
  mkdir -p "$rb_dir"
  for f in ONLINE.HLP DEFAULT.KEY LICENSE.DOC OMBUDSMN.ASP REGISTER.ME INVOICE.DOC; do
    cp "$here/refbook/$f" "$rb_dir/"
  done
  echo "== refbook: building the User Reference Manual in $rb_dir"
  # With PDF support the same run also writes MANUAL.PDF.
  if [ "${REFBOOK_PDF:-0}" = 1 ]; then pdf=--pdf; else pdf=; fi
  (cd "$rb_dir" && printf '60\n' | "$REFBOOK" $pdf)
  echo
  echo "== refbook: the manual is $rb_dir/MANUAL.REF"
  echo "   (pages end with a form feed; try: less $rb_dir/MANUAL.REF)"
  if [ -n "$pdf" ]; then
    echo "   and $rb_dir/MANUAL.PDF (try: pdftoppm -png -r 50 -f 5 -l 5 MANUAL.PDF page)"
  fi
fi
