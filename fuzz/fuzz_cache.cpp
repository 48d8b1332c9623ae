// CacheFile::decode() and encode(): the readings cache.
// Properties, for every input that decodes: the encoding decodes again to an equal map, with
// every "checked" equal to the bit; encoding that map again gives the same bytes; the
// encoding is compact (no line break) and has no unescaped solidus.

#include "fuzzcheck.h"
#include "model/instant.h"
#include "tracker/cachefile.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every "/" must be preceded by an odd number of backslashes, i.e. be written as "\/".
bool solidusEscaped(const QByteArray &json)
{
    for (qsizetype i = 0; i < json.size(); ++i) {
        if (json.at(i) != '/')
            continue;
        qsizetype backslashes = 0;
        while (i - backslashes - 1 >= 0 && json.at(i - backslashes - 1) == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzCheck::require;
    const std::optional<ReadingMap> decoded = CacheFile::decode(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded)
        return 0;

    const QByteArray encoded = CacheFile::encode(*decoded);
    require(!encoded.contains('\n'), "encode: line break in compact form",
            QString::fromUtf8(encoded));
    require(solidusEscaped(encoded), "encode: unescaped solidus", QString::fromUtf8(encoded));

    const std::optional<ReadingMap> again = CacheFile::decode(encoded);
    require(again.has_value(), "encode: result does not decode", QString::fromUtf8(encoded));
    require(again->size() == decoded->size(), "encode/decode: entry count differs");
    for (auto it = decoded->constBegin(); it != decoded->constEnd(); ++it) {
        const auto found = again->constFind(it.key());
        require(found != again->constEnd(), "encode/decode: key lost", it.key());
        require(found->text == it->text, "encode/decode: text differs", it->text);
        require(found->available == it->available, "encode/decode: available differs", it.key());
        require(sameBits(Instants::toSeconds(found->checked), Instants::toSeconds(it->checked)),
                "encode/decode: checked differs in its bits", it.key());
    }
    require(*again == *decoded, "encode/decode: maps differ");
    require(CacheFile::encode(*again) == encoded, "encode: not stable", QString::fromUtf8(encoded));
    return 0;
}
