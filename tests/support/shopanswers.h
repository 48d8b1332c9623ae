#pragma once

#include "support/testshop.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

struct Store;

// Fulfilment answers built from the catalogue, for tests that run whole refreshes against a
// TestShop, and the texts such a refresh ends with.
namespace ShopAnswers {

// The notices of a refresh as the user reads them: the tests' one copy of each text, written
// out here rather than taken from the tracker so that a change to the wording shows.
inline const QString noDataNotice = QStringLiteral(
    "Apple liefert momentan keine auswertbaren Store-Daten. Unbekannt bedeutet nicht ausverkauft.");
inline const QString partialNotice = QStringLiteral(
    "Nicht alle Store-Daten sind abrufbar. Fehlende und ältere Werte sind gekennzeichnet.");

// The location list of the catalogue, in the order the refresh works through it.
inline const QStringList sortedZips{
    QStringLiteral("01067"), QStringLiteral("10178"), QStringLiteral("10719"),
    QStringLiteral("20354"), QStringLiteral("22391"), QStringLiteral("30159"),
    QStringLiteral("40212"), QStringLiteral("46047"), QStringLiteral("50667"),
    QStringLiteral("50858"), QStringLiteral("60313"), QStringLiteral("65843"),
    QStringLiteral("71065"), QStringLiteral("80331"), QStringLiteral("80993"),
    QStringLiteral("86153")};

// The location a request for the fulfilment messages asks about.
QString locationOf(const TestShop::Request &request);

// The answer for one location, compact JSON as the shop sends it: every catalogue store with
// that postal code, with all 8 variants unless `without` (an index into Variant::all()) names
// one, then the catalogue stores in `alsoNamed` (by id), whose texts end in
// " (aus <location>)". Which variants are available turns with the store's postal code; the
// texts are "Heute <b>abholbar</b>" (markup that the reader removes) and "Nicht verfügbar" (a
// German letter on the wire as UTF-8), and every store has at least one of each.
QByteArray answerFor(const QString &location, const QList<QStringView> &alsoNamed = {},
                     int without = -1);

// Which variants a store offers for pickup, by store and index into Variant::all().
using Offers = std::function<bool(const Store &store, int variant)>;

// The shop's pickup wording for an available variant, by store and index into Variant::all().
using Wording = std::function<QString(const Store &store, int variant)>;

// The answer for one location with every catalogue store of that postal code and all 8
// variants, available exactly where `offers` says so ("Heute <b>abholbar</b>", or what
// `wording` says when given, and "Nicht verfügbar" as above).
QByteArray answerWith(const QString &location, const Offers &offers, const Wording &wording = {});

// The ids of the `count` catalogue stores nearest to `location` by postal code (the numbers'
// distance; the stores of that code first), as the shop lists the stores near the one asked for.
QList<QStringView> nearestStores(const QString &location, int count);
// Every location gets an answer listing its `count` nearest stores (nearestStores(): with 1,
// only its own, as answerFor), after `delayMs`.
TestShop::Handler nearby(int count, int delayMs = 0);

// Every location gets its answerFor, after `delayMs`.
TestShop::Handler complete(int delayMs = 0);

// The first `answered` locations of sortedZips get their answerFor at once; the others never
// hear back, so a refresh stays running with those answers taken in.
TestShop::Handler halfway(int answered = 8);
// The reading keys of the catalogue stores at the first `answered` locations, sorted: what a
// refresh has taken in once the shop has seen 4 + `answered` requests under halfway().
QStringList keysAnsweredHalfway(int answered = 8);

} // namespace ShopAnswers
