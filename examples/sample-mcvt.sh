# MCVT on the sample macros (sourced by run-sample.sh): expands DEFAULT.MAC
# into its text, compiles the text back, and writes the chart of command
# names, all in $OUT/mcvt.
dir="$OUT/mcvt"
mkdir -p "$dir"
cp "$here/mcvt/DEFAULT.MAC" "$dir/DEFAULT.MAC"
(
  cd "$dir"
  "$MCVT" DEFAULT.MAC
  "$MCVT" DEFAULT.M
  "$MCVT" -c
)
if cmp -s "$here/mcvt/DEFAULT.MAC" "$dir/DEFAULT.MAC"; then
  echo "MCVT: DEFAULT.MAC compiled back from its text is the same file, byte for byte."
else
  echo "MCVT: DEFAULT.MAC compiled back from its text differs from the sample!" >&2
  exit 1
fi
echo "MCVT: see $dir/default.m (the macros as text), $dir/DEFAULT.MAC and $dir/CHART.TXT"
echo "      (the command names; the sample's own text is examples/mcvt/DEFAULT.M)."
