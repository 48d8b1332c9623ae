#pragma once

#include "model/instant.h"
#include "tracker/refreshstatus.h"

#include <QLocale>
#include <QString>

#include <optional>

// The notice that a refresh which fell short leaves in the window and on standard error (pure).
namespace RefreshNotice {

extern const QString noData;
extern const QString partial;

// The notice of an outcome: none for a complete refresh.
std::optional<QString> of(RefreshStatus::Outcome outcome);

// "nächster automatischer Versuch um 09:41": when the automatic refresh, held back after the
// shop's refusals, asks again; the local time as the cells show theirs (cellTimeText).
QString nextAttempt(Instant at, const QLocale &locale = QLocale::system());
// The reason line of a notice with that sentence after it ("; "), or the sentence alone.
QString withNextAttempt(const QString &reason, Instant at,
                        const QLocale &locale = QLocale::system());

// "der Shop bittet bis 09:51 zu warten": the end of the shop's wait (its Retry-After) that
// holds the automatic refresh back, in the same local time.
QString shopWait(Instant until, const QLocale &locale = QLocale::system());
// The reason line of a notice with that sentence after it ("; "), or the sentence alone.
QString withShopWait(const QString &reason, Instant until,
                     const QLocale &locale = QLocale::system());

} // namespace RefreshNotice
