// StoreAPI::parse(): one fulfilment answer to readings.
// Properties: a failure carries no readings and exactly one kind of error; on success every
// key is a catalogue store id followed by a catalogue variant id, every reading is checked
// at the given instant, and its text is non-empty, trimmed and free of tags.

#include "fuzzcheck.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/storeapi.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QSet<QString> &catalogueKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> result;
        for (const Store &store : Store::all()) {
            for (const Variant &variant : Variant::all())
                result.insert(readingKey(store, variant));
        }
        return result;
    }();
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using FuzzCheck::require;
    // An instant with a fraction, so that any rounding on the way would show.
    const Instant at = Instants::fromSeconds(814399200.123456789);
    const ParseResult result = StoreAPI::parse(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)), at);

    require(!(result.syntaxError && result.apiError), "parse: two failure kinds at once");
    if (result.apiError)
        require(*result.apiError == APIError::invalidResponse, "parse: unexpected APIError");
    if (!result.ok()) {
        require(result.readings.isEmpty(), "parse: readings together with a failure");
        return 0;
    }
    require(result.readings.size() <= catalogueKeys().size(), "parse: more readings than keys");
    for (auto it = result.readings.constBegin(); it != result.readings.constEnd(); ++it) {
        require(catalogueKeys().contains(it.key()), "parse: key outside the catalogue", it.key());
        require(it->checked == at, "parse: checked is not the given instant", it.key());
        require(!it->text.isEmpty(), "parse: empty text", it.key());
        require(!FuzzCheck::hasTrimmedEnd(it->text), "parse: text not trimmed", it->text);
        require(!FuzzCheck::containsTag(it->text), "parse: tag left in text", it->text);
    }
    return 0;
}
