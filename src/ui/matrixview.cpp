// matrixview
