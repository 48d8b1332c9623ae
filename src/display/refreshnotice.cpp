#include "display/refreshnotice.h"

#include "display/cellstate.h"

namespace RefreshNotice {

const QString noData = QStringLiteral(
    "Apple liefert momentan keine auswertbaren Store-Daten. Unbekannt bedeutet nicht ausverkauft.");
const QString partial = QStringLiteral(
    "Nicht alle Store-Daten sind abrufbar. Fehlende und ältere Werte sind gekennzeichnet.");

std::optional<QString> of(RefreshStatus::Outcome outcome)
{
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

QString withNextAttempt(const QString &reason, Instant at, const QLocale &locale)
{
    const QString next = nextAttempt(at, locale);
    return reason.isEmpty() ? next : reason + QStringLiteral("; ") + next;
}

} // namespace RefreshNotice
