/*
 * Passes QString text through ICU and back: each function converts to an ICU string, transforms it
 * there and converts the result.
 */
#include "service/unicodetext.h"

#include "service/icustring.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

using IcuString::toIcu;
using IcuString::toQString;

namespace UnicodeText {

QString foldCase(const QString &text, bool turkic)
{
    icu::UnicodeString folded = toIcu(text);
    folded.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    // foldCase() takes no status argument; a bogus string is how it reports failure.
    if (folded.isBogus())
        return text;
    return toQString(folded);
}

QString composed(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString result = nfc->normalize(toIcu(text), status);
    return U_FAILURE(status) ? text : toQString(result);
}

QString withoutMarks(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString decomposed = nfd->normalize(toIcu(text), status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // NFD has split "ö" into o and U+0308, and the second is dropped here; spacing marks stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    // Not composed again: Hangul syllables, for instance, stay split into their jamo.
    return toQString(kept);
}

} // namespace UnicodeText
