* DEFAULT.M: the sample keystroke macros, in the text form that MCVT
* reads and writes.
*
* A macro begins with <macro=X>, X being the letter it is played on, and
* <name=...> gives it a short name of up to 20 characters. The rest is
* what the macro types: letters, digits and punctuation as themselves,
* keys and editor commands by the names listed in CHART.TXT (MCVT -C
* writes it). A space is typed as <space>; a line that starts with a
* star, like this one, is a comment.

* A salutation to begin a letter.
<macro=A><name=greeting>
Dear<space>reader,<enter><enter>

* The date and time at the start of the current line.
<macro=D><name=timestamp>
<start of line><date><space><time><space>-<space>

* Copy the current line below itself and move onto the copy.
<macro=L><name=duplicate line>
<line clone><down>

* Centre the line, then go on to the start of the next one.
<macro=C><name=center line>
<line center><down><start of line>

* Save the file and leave the editor.
<macro=Q><name=save and quit>
<write file><quit>

* A closing block for letters.
<macro=S><name=signature>
<enter>--<enter>With<space>kind<space>regards,<enter>
The<space>Editors<enter>
