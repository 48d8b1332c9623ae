#pragma once

#include "model/instant.h"
#include "model/reading.h"

#include <QByteArray>
#include <QJsonParseError>
#include <QString>

#include <optional>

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

// Turns one fulfilment answer into readings filed under their reading keys, each checked at
// `at`, their texts bounded(). Entries below the stores array that cannot be used are skipped
// silently.
ParseResult parse(const QByteArray &data, Instant at = ReferenceClock::now());

} // namespace StoreAPI
