// StoreAPI::normalized(): the comparable form of a store name.
// Properties: only a-z and 0-9 in the result; normalizing again changes nothing; a leading
// "Apple " makes no difference.

#include "fuzzcheck.h"
#include "service/storeapi.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

bool onlyLowerAsciiAndDigits(const QString &text)
{
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

void check(const QString &input)
{
    using FuzzCheck::require;
    const QString result = StoreAPI::normalized(input);
    require(onlyLowerAsciiAndDigits(result), "normalized: character outside a-z 0-9", result);
    require(StoreAPI::normalized(result) == result, "normalized: not idempotent", result);
    require(StoreAPI::normalized(QStringLiteral("Apple ") + input) == result,
            "normalized: prefix \"Apple \" changes the result", result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(FuzzCheck::rawUtf16(data, size));
    return 0;
}
