// automaticsetting
