#pragma once

#include "model/catalogue.h"
#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QByteArray>
#include <QJsonParseError>
#include <QString>

#include <optional>
#include <vector>

// Failure kinds of the shop's parser.
enum class APIError {
    invalidResponse, // not an HTTP response, or JSON without the expected tree
};

// The outcome of parsing one answer body. A failure carries no readings.
struct ParseResult
{
    ReadingMap readings;
    std::optional<QJsonParseError> syntaxError; // the JSON reader's own error, passed on as is
    std::optional<APIError> apiError;           // only ever APIError::invalidResponse

    bool ok() const { return !syntaxError && !apiError; }
};

namespace StoreAPI {

// The comparable form of a store name: case fully folded ("ß" to "ss"), diacritics removed,
// every "Apple " removed whatever its case, then only a-z and 0-9 kept.
QString normalized(const QString &name);

// The most characters (UTF-16 code units) of a reading's text that are kept.
inline constexpr qsizetype maxTextLength = 1000;

// `text` cut after maxTextLength characters and marked with "…" when it is longer.
QString bounded(QString text);

// What an answer is read for: the stores and variants of one catalogue, the stores' names
// made comparable (normalized()) once.
class Scope
{
public:
    explicit Scope(const Catalogue &catalogue);

    // The first store whose name compares equal to the shop's `shopName`; nullptr if none does.
    const Store *storeNamed(const QString &shopName) const;
    const std::vector<Variant> &variants() const { return m_variants; }

    // Catalogue::standard()'s, made once on first use.
    static const Scope &standard();

private:
    std::vector<Store> m_stores;
    std::vector<QString> m_names; // normalized(), by index into m_stores
    std::vector<Variant> m_variants;
};

// Turns one fulfilment answer into readings filed under their reading keys, each checked at
// `at`, their texts bounded(): readings only of the stores and variants of `scope` (the
// standard catalogue's unless given). Entries below the stores array that cannot be used are
// skipped silently.
ParseResult parse(const QByteArray &data, Instant at = ReferenceClock::now());
ParseResult parse(const QByteArray &data, Instant at, const Scope &scope);

} // namespace StoreAPI
