/*
 * Turns readings into JSON and back, decides which of two readings of one key is kept, and builds
 * that key. Both readingKey() forms end in the same joining, so keys from ids and from objects
 * agree.
 */
#include "model/reading.h"

#include "model/store.h"
#include "model/variant.h"

#include <QJsonValue>

QJsonObject Reading::toJson() const
{
    return QJsonObject{{QStringLiteral("text"), text},
                       {QStringLiteral("available"), available},
                       {QStringLiteral("checked"), Instants::toSeconds(checked)}};
}

std::optional<Reading> Reading::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue available = object.value(QLatin1String("available"));
    const QJsonValue checked = object.value(QLatin1String("checked"));
    // Checked before converting, because QJsonValue's conversions give a default for a wrong type
    // instead of failing.
    if (!text.isString() || !available.isBool() || !checked.isDouble())
        return std::nullopt;
    return Reading{text.toString(), available.toBool(), Instants::fromSeconds(checked.toDouble())};
}

bool replaces(const Reading &incoming, const Reading &held, Instant now)
{
    // With now at 1000, a held reading from 1300 gives way even to one from 990, while two from
    // 990 leave the held one.
    return held.checked < incoming.checked || held.checked > now;
}

QString readingKey(QStringView storeId, QStringView variantId)
{
    QString key;
    key.reserve(storeId.size() + variantId.size());
    key.append(storeId).append(variantId);
    return key;
}

QString readingKey(const Store &store, const Variant &variant)
{
    return readingKey(store.id, variant.id);
}
