#pragma once

#include <QString>

// Unicode operations that Qt alone does not offer (full case folding, e.g. "ß" to "ss"), done
// with ICU. Texts that ICU rejects come back unchanged.
namespace UnicodeText {
// Full case folding; `turkic` uses the mapping of dotted and dotless i for Turkish and
// Azerbaijani.
QString foldCase(const QString &text, bool turkic = false);
QString composed(const QString &text);     // canonical composition (NFC)
QString withoutMarks(const QString &text); // NFD, then every nonspacing mark removed
} // namespace UnicodeText
