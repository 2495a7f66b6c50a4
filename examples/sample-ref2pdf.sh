# Sourced by run-sample.sh after MCVT: ref2pdf makes a PDF of the command
# chart MCVT wrote, with the name, date and page number above each page, in
# $OUT/ref2pdf.
if [ -n "${REF2PDF:-}" ] && [ -f "$OUT/mcvt/CHART.TXT" ]; then
  r2_dir="$OUT/ref2pdf"
  mkdir -p "$r2_dir"
  cp "$OUT/mcvt/CHART.TXT" "$r2_dir/"
  echo "== ref2pdf: the command chart as a PDF"
  (cd "$r2_dir" && "$REF2PDF" --header CHART.TXT)
  echo "   see $r2_dir/CHART.PDF (try: pdftoppm -png -r 50 -f 1 -l 1 CHART.PDF page)"
fi
