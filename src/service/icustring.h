#pragma once

#include <QChar>
#include <QString>

#include <unicode/unistr.h>

// Qt's and ICU's strings hold the same UTF-16 code units: the conversions copy them as they are.
namespace IcuString {

inline icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

inline QString toQString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace IcuString
