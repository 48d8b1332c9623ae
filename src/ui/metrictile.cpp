// metrictile
