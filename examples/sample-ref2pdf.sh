# Sourced by run-sample.sh after MCVT: ref2pdf makes a PDF of the command
# chart MCVT wrote, with the name, date and page number above each page, in
# $OUT/ref2pdf. Only a build with PDF support ($REFBOOK_PDF=1) makes one.
if [ -n "${REF2PDF:-}" ] && [ "${REFBOOK_PDF:-0}" = 1 ] && [ -f "$OUT/mcvt/CHART.TXT" ]; then
  r2_dir="$OUT/ref2pdf"
  mkdir -p "$r2_dir"
  cp "$OUT/mcvt/CHART.TXT" "$r2_dir/"
  echo "== ref2pdf: the command chart as a PDF"
  (cd "$r2_dir" && "$REF2PDF" --header CHART.TXT)
  echo "   see $r2_dir/CHART.PDF (try: pdftoppm -png -r 50 -f 1 -l 1 CHART.PDF page)"
fi
