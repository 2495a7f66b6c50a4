* a comment

<macro=[><name=a name of twenty four ch>
<tab><space><*><left angle>
<ent