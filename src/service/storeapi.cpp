/*
 * Turns the JSON body of a shop answer into readings keyed by store and variant. parse() works
 * from the outside in: a fault down to the stores array, or an element of it that is no object,
 * fails the whole answer, while a fault inside one element costs only readings of that element.
 * Shop names and catalogue names both pass through normalized(), so a change there moves both
 * sides of the comparison together. Scope::standard() is built once and then only read.
 */
#include "service/storeapi.h"

#include "service/text.h"
#include "service/unicodetext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace {

ParseResult invalid()
{
    ParseResult result;
    result.apiError = APIError::invalidResponse;
    return result;
}

// partsAvailability as an object whose every member is an object, else nothing.
std::optional<QJsonObject> partsOf(const QJsonObject &entry)
{
    const QJsonValue parts = entry.value(QLatin1String("partsAvailability"));
    if (!parts.isObject())
        return std::nullopt;
    QJsonObject object = parts.toObject();
    // One member that is no object discards the entry for all variants, even if no variant of the
    // scope has that id.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
    }
    return object;
}

std::optional<Reading> readingOf(const QJsonObject &part, Instant at)
{
    const QJsonValue display = part.value(QLatin1String("pickupDisplay"));
    if (!display.isString())
        return std::nullopt;
    const QString state = display.toString();
    const bool available = state == QLatin1String("available");
    // An unknown state yields no reading instead of passing for unavailable; "ineligible" is known
    // and becomes a reading that is not available.
    if (!available && state != QLatin1String("unavailable") && state != QLatin1String("ineligible"))
        return std::nullopt;

    QString raw;
    const QJsonValue quote = part.value(QLatin1String("pickupSearchQuote"));
    const QJsonValue displayText = part.value(QLatin1String("pickupDisplayText"));
    // A quote that is a string wins even when it is empty; the display text is not tried then, and
    // the fixed wording below fills in.
    if (quote.isString())
        raw = quote.toString();
    else if (displayText.isString())
        raw = displayText.toString();

    QString text = clean(raw);
    if (text.isEmpty())
        text = available ? QStringLiteral("Abholbar") : QStringLiteral("Keine Abholung");
    return Reading{StoreAPI::bounded(std::move(text)), available, at};
}

} // namespace

namespace StoreAPI {

Scope::Scope(const Catalogue &catalogue)
    : m_stores(catalogue.stores), m_variants(catalogue.variants)
{
    m_names.reserve(m_stores.size());
    for (const Store &store : m_stores)
        m_names.push_back(normalized(store.name.toString()));
}

// The pointer leads into this Scope's own copy of the stores, so it must not outlive the Scope.
const Store *Scope::storeNamed(const QString &shopName) const
{
    const QString wanted = normalized(shopName);
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i] == wanted)
            return &m_stores[i];
    }
    return nullptr;
}

const Scope &Scope::standard()
{
    static const Scope scope(Catalogue::standard());
    return scope;
}

QString normalized(const QString &name)
{
    // Plain QString operations, not QRegularExpression: that refuses a subject holding a lone
    // surrogate (from a JSON escape such as \ud800) and would then remove nothing.
    QString text = UnicodeText::withoutMarks(UnicodeText::foldCase(name));
    // Must run before the filter below, which drops the blank this match needs. "Apple Köln" is
    // "apple koln" by now and ends as "koln".
    text.remove(QLatin1String("apple "), Qt::CaseInsensitive);
    text.removeIf([](QChar c) { return !((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')); });
    return text;
}

QString bounded(QString text)
{
    if (text.size() <= maxTextLength)
        return text;
    // Never between the two halves of a surrogate pair.
    qsizetype cut = maxTextLength;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    // The mark comes on top of the limit: 1200 units shrink to 1001, or to 1000 when the cut moved
    // back by one.
    return text + u'\u2026';
}

ParseResult parse(const QByteArray &data, Instant at)
{
    return parse(data, at, Scope::standard());
}

ParseResult parse(const QByteArray &data, Instant at, const Scope &scope)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        ParseResult result;
        result.syntaxError = error;
        return result;
    }
    if (!document.isObject())
        return invalid();

    QJsonValue level = document.object();
    for (const char *member : {"body", "content", "pickupMessage"}) {
        level = level.toObject().value(QLatin1String(member));
        if (!level.isObject())
            return invalid();
    }
    const QJsonValue storesValue = level.toObject().value(QLatin1String("stores"));
    if (!storesValue.isArray())
        return invalid();
    const QJsonArray stores = storesValue.toArray();
    for (const QJsonValue &entry : stores) {
        if (!entry.isObject())
            return invalid();
    }

    ParseResult result;
    for (const QJsonValue &entryValue : stores) {
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue storeName = entry.value(QLatin1String("storeName"));
        if (!storeName.isString())
            continue;
        const Store *store = scope.storeNamed(storeName.toString());
        if (!store)
            continue;
        const std::optional<QJsonObject> parts = partsOf(entry);
        if (!parts)
            continue;
        for (const Variant &variant : scope.variants()) {
            const QJsonValue part = parts->value(variant.id);
            if (!part.isObject())
                continue;
            // insert() replaces, so when two entries match the same store, the later one wins for
            // each variant it has a usable reading of.
            if (std::optional<Reading> reading = readingOf(part.toObject(), at))
                result.readings.insert(readingKey(*store, variant), *reading);
        }
    }
    // An answer without one known store still counts as ok(), with no readings.
    return result;
}

} // namespace StoreAPI
