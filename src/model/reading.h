#pragma once

#include "model/instant.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

struct Store;
struct Variant;

// One observation of one variant at one store.
struct Reading
{
    QString text; // the shop's pickup wording as plain text, or a fallback wording
    bool available = false;
    Instant checked; // when the answer that produced it was processed

    friend bool operator==(const Reading &, const Reading &) = default;

    // {"text": string, "available": bool, "checked": seconds since 2001-01-01 UTC}
    QJsonObject toJson() const;
    // Fails when a member is missing or of the wrong type; other members are ignored.
    static std::optional<Reading> fromJson(const QJsonValue &value);
};

// Reading key to reading.
using ReadingMap = QHash<QString, Reading>;

// The merge rule of every place where two readings of one key meet (a refresh's answers, the
// cache file written meanwhile by another tracker): `incoming` takes the place of `held` when it
// was checked strictly later, or when `held` lies after `now` (a clock that ran fast, a foreign
// file). Of two equal instants the held one stays.
bool replaces(const Reading &incoming, const Reading &held, Instant now);

// The store's id immediately followed by the variant's id, e.g. rosenMK2D4ZD/A.
QString readingKey(QStringView storeId, QStringView variantId);
QString readingKey(const Store &store, const Variant &variant);
