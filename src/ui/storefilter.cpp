// storefilter
