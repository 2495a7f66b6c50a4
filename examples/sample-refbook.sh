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
  (cd "$rb_dir" && printf '60\n' | "$REFBOOK")
  echo
  echo "== refbook: the manual is $rb_dir/MANUAL.REF"
  echo "   (pages end with a form feed; try: less $rb_dir/MANUAL.REF)"
fi
