// clean(): the plain-text form of the shop's HTML fragments.
// Properties: no trimmed character at either end; no tag (<[^>]+>) left; never longer than
// its input; a text without "<" and "&" only loses its trimmed ends; such a result is
// returned unchanged by a second clean().

#include "fuzzcheck.h"
#include "service/text.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

QString trimmedAtEnds(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && FuzzCheck::isTrimmedAtEnds(text.at(begin)))
        ++begin;
    while (end > begin && FuzzCheck::isTrimmedAtEnds(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool isPlain(const QString &text)
{
    return !text.contains(u'<') && !text.contains(u'&');
}

void check(const QString &input)
{
    using FuzzCheck::require;
    const QString result = clean(input);
    require(!FuzzCheck::hasTrimmedEnd(result), "clean: trimmed character at an end", result);
    require(!FuzzCheck::containsTag(result), "clean: a tag is left", result);
    require(result.size() <= input.size(), "clean: result longer than input", result);
    if (isPlain(input))
        require(result == trimmedAtEnds(input), "clean: plain text changed inside", result);
    if (isPlain(result))
        require(clean(result) == result, "clean: plain result changed by a second clean", result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(FuzzCheck::rawUtf16(data, size));
    return 0;
}
