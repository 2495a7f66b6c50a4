                 IF SOMETHING GOES WRONG

We want every user to be treated fairly. If you have a
problem with your registration, with an order or with
the support you were given, please write to us first and
tell us what happened; we answer every letter.

If we cannot settle the matter between us, you may ask
an independent ombudsman to look at it. The ombudsman
hears both sides and suggests a fair way out. Asking for
this costs you nothing.

The ombudsman does not give technical help with the
editor itself. For that, see the support address on the
registration form.
