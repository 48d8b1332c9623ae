/*
 * Words the notice for a refresh that fell short and the sentences saying when the next attempt
 * may come. Times go through cellTimeText(), so they read like those in the cells, and joined()
 * attaches a sentence to a reason.
 */
#include "display/refreshnotice.h"

#include "display/cellstate.h"

namespace RefreshNotice {

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this file.
const QString noData = QStringLiteral(
    "Apple liefert momentan keine auswertbaren Store-Daten. Unbekannt bedeutet nicht ausverkauft.");
const QString partial = QStringLiteral(
    "Nicht alle Store-Daten sind abrufbar. Fehlende und ältere Werte sind gekennzeichnet.");

std::optional<QString> of(RefreshStatus::Outcome outcome)
{
    // Without a default label, a compiler can warn when a new outcome is not handled here.
    switch (outcome) {
    case RefreshStatus::Outcome::complete:
        break;
    case RefreshStatus::Outcome::partial:
        return partial;
    case RefreshStatus::Outcome::noData:
        return noData;
    }
    return std::nullopt;
}

QString nextAttempt(Instant at, const QLocale &locale)
{
    return QStringLiteral("nächster automatischer Versuch um ") + cellTimeText(at, locale);
}

namespace {

QString joined(const QString &reason, const QString &sentence)
{
    // An empty reason must not leave a leading "; ".
    return reason.isEmpty() ? sentence : reason + QStringLiteral("; ") + sentence;
}

} // namespace

QString withNextAttempt(const QString &reason, Instant at, const QLocale &locale)
{
    return joined(reason, nextAttempt(at, locale));
}

QString shopWait(Instant until, const QLocale &locale)
{
    return QStringLiteral("der Shop bittet bis %1 zu warten").arg(cellTimeText(until, locale));
}

QString withShopWait(const QString &reason, Instant until, const QLocale &locale)
{
    return joined(reason, shopWait(until, locale));
}

} // namespace RefreshNotice
