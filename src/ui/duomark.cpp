// duomark
