#pragma once

// What the tests that run the program as a child under a frozen clock share (tst_once,
// tst_watch, tst_entry): the clock, the environment, and the shop's changing offers with the
// cells they make available. The test names the faketime library (ABHOLSCOUT_FAKETIME).

#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/storeapi.h"
#include "support/childenvironment.h"
#include "support/shopanswers.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimeZone>

namespace ChildSetup {

using namespace Qt::StringLiterals;

// The child's frozen wall clock: 09:41 on the day of the sales start, and one second before
// the sales start, both as a clock in Germany shows them.
inline const QTimeZone germany(QByteArrayLiteral("Europe/Berlin"));
inline const QDateTime afterLaunch(QDate(2026, 10, 23), QTime(9, 41), germany);
inline const QDateTime beforeLaunch(QDate(2026, 10, 22), QTime(23, 59, 59), germany);

inline const QByteArray prelaunchLine =
    "abholscout: Verkaufsstart am 23.10.2026 um 00:00 Uhr (deutsche "
    "Zeit); bis dahin wird nichts abgefragt.\n";

inline const Store &store(const QString &id)
{
    for (const Store &s : Store::all()) {
        if (s.id == id)
            return s;
    }
    qFatal("no such store");
}

inline const Variant &variant(const QString &id)
{
    for (const Variant &v : Variant::all()) {
        if (v.id == id)
            return v;
    }
    qFatal("no such variant");
}

inline Instant instant(const QDateTime &at)
{
    return Instants::fromDateTime(at);
}

inline QString isoUtc(Instant at)
{
    return Instants::toDateTime(at).toUTC().toString(Qt::ISODateWithMs);
}

// The child's clock for libfaketime, in the child's own time zone.
inline QString fakeTime(const QDateTime &at)
{
    return at.toTimeZone(germany).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// Only what the child needs, nothing inherited: no display of any kind, the home `home`, a
// German locale, Germany's time zone and a wall clock frozen at `at`.
inline QProcessEnvironment frozenClockEnvironment(const QString &home, const QString &shopUrl,
                                                  const QDateTime &at)
{
    QProcessEnvironment env = childEnvironment(home);
    env.insert(u"LC_ALL"_s, u"de_DE.UTF-8"_s);
    env.insert(u"TZ"_s, u"Europe/Berlin"_s);
    env.insert(u"ABHOLSCOUT_SHOP_URL"_s, shopUrl);
    // libfaketime reads the frozen instant in the child's own time zone.
    env.insert(u"LD_PRELOAD"_s, QStringLiteral(ABHOLSCOUT_FAKETIME));
    env.insert(u"FAKETIME"_s, at.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    env.insert(u"FAKETIME_DONT_FAKE_MONOTONIC"_s, u"1"_s); // timers keep running
    // libfaketime turns on its "monotonic fix" by itself for this C library, and with it every
    // timed wait on a condition returns at once: Qt's network manager, which waits up to 5 s for
    // its HTTP thread to end, would then leave that thread running (and its object undeleted)
    // at the end of --once.
    env.insert(u"FAKETIME_FORCE_MONOTONIC_FIX"_s, u"0"_s);
    // In a sanitizer build the preloaded library must not upset AddressSanitizer's check that it
    // comes first.
    const QString asan = env.value(u"ASAN_OPTIONS"_s);
    env.insert(u"ASAN_OPTIONS"_s,
               (asan.isEmpty() ? QString() : asan + u':') + u"verify_asan_link_order=0"_s);
    return env;
}

// The reading keys of every catalogue cell that `offers` makes available.
inline QSet<QString> availableUnder(const ShopAnswers::Offers &offers)
{
    QSet<QString> keys;
    for (const Store &s : Store::all()) {
        for (int v = 0; v < int(Variant::all().size()); ++v) {
            if (offers(s, v))
                keys.insert(readingKey(s, Variant::all()[std::size_t(v)]));
        }
    }
    return keys;
}

// Offers that turn with the store's postal code: available where (variant + last digit) leaves
// `remainder` when divided by `divisor`.
inline ShopAnswers::Offers turning(int divisor, int remainder)
{
    return [divisor, remainder](const Store &s, int v) {
        return (v + s.zip.at(4).digitValue()) % divisor == remainder;
    };
}

// What the cache holds after a refresh at `at` of every location under `offers`, over `before`.
inline ReadingMap readingsAfter(ReadingMap before, const ShopAnswers::Offers &offers,
                                const QDateTime &at,
                                const QStringList &zips = ShopAnswers::sortedZips)
{
    for (const QString &zip : zips) {
        const ParseResult parsed =
            StoreAPI::parse(ShopAnswers::answerWith(zip, offers), instant(at));
        for (auto it = parsed.readings.constBegin(); it != parsed.readings.constEnd(); ++it)
            before.insert(it.key(), it.value());
    }
    return before;
}

// The cells of a --changed or --watched JSON document: each printed store with at least one
// printed variant, every printed variant available.
inline void readJsonCells(const QByteArray &out, QSet<QString> *cells)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, out.constData());
    QCOMPARE(document.object().keys(),
             (QStringList{u"availableStores"_s, u"checked"_s, u"complete"_s, u"failures"_s,
                          u"notice"_s, u"stores"_s}));
    for (const QJsonValue &entry : document.object().value(u"stores").toArray()) {
        const Store &s = store(entry[u"id"].toString());
        const QJsonArray variants = entry[u"variants"].toArray();
        QVERIFY(!variants.isEmpty());
        for (const QJsonValue &cell : variants) {
            QCOMPARE(cell[u"state"].toString(), u"available"_s);
            cells->insert(readingKey(s, variant(cell[u"id"].toString())));
        }
    }
}

} // namespace ChildSetup
