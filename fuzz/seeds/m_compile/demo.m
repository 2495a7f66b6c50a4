<macro=A><name=demo>
hi<up><enter>
