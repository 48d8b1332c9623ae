#pragma once

#include <QString>

// Unicode operations that Qt alone does not offer (full case folding, e.g. "ß" to "ss"), done
// with ICU. Texts that ICU rejects come back unchanged.
namespace UnicodeText {
QString foldCase(const QString &text);      // full case folding, default mapping
QString composed(const QString &text);      // canonical composition (NFC)
QString withoutMarks(const QString &text);  // NFD, then every nonspacing mark removed
} // namespace UnicodeText
