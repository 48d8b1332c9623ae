/*
 * Puts failed queries into German words and sums up those of one refresh. add() sorts each failure
 * into a group by sameCause(), and summary() prints text() of the group's first failure for the
 * whole group. So sameCause() and text() belong together: where text() shows a field that
 * sameCause() leaves out, such as the wait or the limit, the first failure's value stands for the
 * rest.
 */
#include "model/queryfailure.h"

#include <QLocale>
#include <QStringList>

namespace {

QString connectionText(const QueryFailure &failure)
{
    switch (failure.connection) {
    case QueryFailure::Connection::refused:
        return QStringLiteral("Verbindung abgelehnt");
    case QueryFailure::Connection::hostNotFound:
        return QStringLiteral("Host nicht gefunden");
    case QueryFailure::Connection::unreachable:
        return QStringLiteral("Netz nicht erreichbar");
    case QueryFailure::Connection::closed:
        return QStringLiteral("Verbindung vom Shop getrennt");
    case QueryFailure::Connection::other:
        // No fixed wording fits, so the library's own words are shown, or a general one when there
        // are none.
        break;
    }
    return failure.detail.isEmpty() ? QStringLiteral("Netzwerkfehler") : failure.detail;
}

QString certificateText(QueryFailure::Certificate problem)
{
    switch (problem) {
    case QueryFailure::Certificate::untrustedIssuer:
        return QStringLiteral("Aussteller nicht vertrauenswürdig");
    case QueryFailure::Certificate::selfSigned:
        return QStringLiteral("selbst signiert");
    case QueryFailure::Certificate::hostNameMismatch:
        return QStringLiteral("für einen anderen Hostnamen ausgestellt");
    case QueryFailure::Certificate::expired:
        return QStringLiteral("abgelaufen");
    case QueryFailure::Certificate::notYetValid:
        return QStringLiteral("noch nicht gültig");
    case QueryFailure::Certificate::revoked:
        return QStringLiteral("widerrufen");
    case QueryFailure::Certificate::other:
        break;
    }
    return QStringLiteral("ungültig");
}

QString hostAndPort(const QueryFailure &failure)
{
    // A negative port means that the address named none, and the host stands alone, an IPv6
    // address without brackets.
    if (failure.port < 0)
        return failure.host;
    // An IPv6 address is written in brackets when a port follows.
    const QString host = failure.host.contains(u':') ? u'[' + failure.host + u']' : failure.host;
    // With port 8443, shop.test becomes shop.test:8443 and ::1 becomes [::1]:8443.
    return host + u':' + QString::number(failure.port);
}

QString seconds(qint64 ms)
{
    // Three significant digits with the German decimal comma: 1500 ms give "1,5 s", 12345 ms give
    // "12,3 s".
    return QLocale(QLocale::German).toString(double(ms) / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

bool QueryFailure::sameCause(const QueryFailure &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::refused:
    case Kind::httpStatus:
    case Kind::interimStatus:
        // The wait is not compared: a 503 asking for 30 s and a 503 asking for 60 s count as one
        // cause, but a 429 and a 503 do not.
        return status == other.status;
    case Kind::noConnection:
        // The detail counts only for Connection::other, the one case in which connectionText()
        // shows it. Otherwise two refused connections to one host and port would fall apart over
        // the library's wording.
        return host == other.host && port == other.port && connection == other.connection &&
               (connection != Connection::other || detail == other.detail);
    case Kind::tls:
        // The lists must agree in order as well. Only when both are empty does the detail decide,
        // as it does in text(). The port is neither shown nor compared here.
        return host == other.host && certificate == other.certificate &&
               (!certificate.isEmpty() || detail == other.detail);
    case Kind::transport:
        return detail == other.detail;
    // For these the kind alone is the cause. The limit is left out, so time-outs after 5 s and
    // after 10 s share a group.
    case Kind::timedOut:
    case Kind::deadline:
    case Kind::tooLarge:
    case Kind::notJson:
    case Kind::unexpectedAnswer:
    case Kind::tooManyRedirects:
    case Kind::badRedirect:
    case Kind::cancelled:
    case Kind::none:
        break;
    }
    return true;
}

QString QueryFailure::key() const
{
    // A new Kind needs a case here, in sameCause() and in text(). Without one it ends in the empty
    // string here and in text(), just like Kind::none.
    switch (kind) {
    case Kind::refused:
        return QStringLiteral("refused");
    case Kind::httpStatus:
        return QStringLiteral("httpStatus");
    case Kind::noConnection:
        return QStringLiteral("noConnection");
    case Kind::tls:
        return QStringLiteral("tls");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::deadline:
        return QStringLiteral("deadline");
    case Kind::tooLarge:
        return QStringLiteral("tooLarge");
    case Kind::notJson:
        return QStringLiteral("notJson");
    case Kind::unexpectedAnswer:
        return QStringLiteral("unexpectedAnswer");
    case Kind::interimStatus:
        return QStringLiteral("interimStatus");
    case Kind::tooManyRedirects:
        return QStringLiteral("tooManyRedirects");
    case Kind::badRedirect:
        return QStringLiteral("badRedirect");
    case Kind::transport:
        return QStringLiteral("transport");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::none:
        break;
    }
    return QString();
}

QString QueryFailure::text() const
{
    switch (kind) {
    case Kind::refused:
        // Tests whether a wait was given, not its value: 0 is still shown. A 503 with 120 reads
        // "vom Shop abgelehnt (503, Wartezeit 120 s)".
        if (retryAfter)
            return QStringLiteral("vom Shop abgelehnt (%1, Wartezeit %2 s)")
                .arg(status)
                .arg(*retryAfter);
        return QStringLiteral("vom Shop abgelehnt (%1)").arg(status);
    case Kind::httpStatus:
        return QStringLiteral("Antwort mit HTTP-Status %1").arg(status);
    case Kind::noConnection:
        // One arg() call fills both places in a single pass, so a "%2" inside the host stays plain
        // text. Two chained calls would put the second string there.
        return QStringLiteral("keine Verbindung zu %1 (%2)")
            .arg(hostAndPort(*this), connectionText(*this));
    case Kind::tls: {
        if (certificate.isEmpty()) {
            return QStringLiteral("keine sichere Verbindung zu %1 (%2)")
                .arg(host, detail.isEmpty() ? QStringLiteral("TLS-Fehler") : detail);
        }
        QStringList problems;
        for (const Certificate problem : certificate) {
            const QString text = certificateText(problem);
            // Compares the wordings, so a problem named more than once is told once: expired,
            // expired, selfSigned give "abgelaufen, selbst signiert".
            if (!problems.contains(text))
                problems << text;
        }
        return QStringLiteral("Zertifikat von %1 abgelehnt (%2)")
            .arg(host, problems.join(QStringLiteral(", ")));
    }
    case Kind::timedOut:
        return QStringLiteral("Zeitüberschreitung (%1 ohne Daten)").arg(seconds(limit));
    case Kind::deadline:
        return QStringLiteral("Zeitüberschreitung (nach %1 abgebrochen)").arg(seconds(limit));
    case Kind::tooLarge:
        // Integer division down to whole MiB: 8388608 bytes read as 8.
        return QStringLiteral("Antwort zu groß (über %1 MiB)").arg(limit / (1024 * 1024));
    case Kind::notJson:
        return QStringLiteral("Antwort ist kein JSON");
    case Kind::unexpectedAnswer:
        return QStringLiteral("Antwort hat nicht den erwarteten Aufbau");
    case Kind::interimStatus:
        return QStringLiteral("Zwischenstatus %1 statt einer Antwort").arg(status);
    case Kind::tooManyRedirects:
        return QStringLiteral("zu viele Weiterleitungen (über %1)").arg(limit);
    case Kind::badRedirect:
        return QStringLiteral("Weiterleitung an eine Adresse, der nicht gefolgt wird");
    case Kind::transport:
        return QStringLiteral("Übertragungsfehler (%1)")
            .arg(detail.isEmpty() ? QStringLiteral("unbekannt") : detail);
    case Kind::cancelled:
        return QStringLiteral("abgebrochen");
    case Kind::none:
        break;
    }
    return QString();
}

void RefreshFailures::add(const QueryFailure &failure)
{
    // Expects a real failure: Kind::none would open a group too, one with an empty text.
    for (Group &group : groups) {
        if (group.failure.sameCause(failure)) {
            ++group.count;
            return;
        }
    }
    groups.append({failure, 1});
}

QString RefreshFailures::summary() const
{
    QStringList parts;
    for (const Group &group : groups) {
        // The failure's text goes in last, so a percent sign in it cannot be taken for a place
        // still to be filled.
        parts << QStringLiteral("%1 von %2 Abfragen: %3")
                     .arg(group.count)
                     .arg(queries)
                     .arg(group.failure.text());
    }
    // Of 16 queries, three refused with 503 and two never made give "3 von 16 Abfragen: vom Shop
    // abgelehnt (503); 2 von 16 Abfragen: nicht ausgeführt".
    if (notQueried > 0)
        parts
            << QStringLiteral("%1 von %2 Abfragen: nicht ausgeführt").arg(notQueried).arg(queries);
    // Queries never made silence this part as well, since they have already filled the list.
    if (parts.isEmpty() && unknownCells > 0) {
        parts << (unknownCells == 1
                      ? QStringLiteral("1 Feld ohne bekannten Zustand")
                      : QStringLiteral("%1 Felder ohne bekannten Zustand").arg(unknownCells));
    }
    return parts.join(QStringLiteral("; "));
}
