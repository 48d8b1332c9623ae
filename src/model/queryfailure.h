#pragma once

#include <QList>
#include <QString>

#include <optional>

// Why one store query brought no readings: what went wrong, and what the user needs to put it
// right (the status, the shop's Retry-After, the host, the certificate problem). A plain value,
// filled where the query failed and carried in its Batch.
struct QueryFailure
{
    enum class Kind {
        none,             // no failure: the query was answered as expected
        refused,          // the shop refused the query (403, 404, 429, 503)
        httpStatus,       // any other status that is not an answer
        noConnection,     // no connection to the shop (see `connection`)
        tls,              // the shop's certificate was refused (see `certificate`)
        timedOut,         // nothing arrived for the no-progress time-out
        deadline,         // the whole query took longer than its deadline
        tooLarge,         // the answer passed the size limit
        notJson,          // a 200 answer that is not JSON
        unexpectedAnswer, // JSON, but not the expected tree
        interimStatus,    // an interim (1xx) status taken for the answer
        tooManyRedirects, // more redirects than allowed
        badRedirect,      // a redirect to an address we do not follow
        transport,        // another network error (see `detail`)
        cancelled,        // the refresh was stopped while the query ran
    };

    enum class Connection { refused, hostNotFound, unreachable, closed, other };

    enum class Certificate {
        untrustedIssuer,
        selfSigned,
        hostNameMismatch,
        expired,
        notYetValid,
        revoked,
        other,
    };

    Kind kind = Kind::none;
    int status = 0;                // the HTTP status, when there was one
    std::optional<int> retryAfter; // seconds the shop asked us to wait
    QString host;                  // the host of the request that failed
    int port = -1;                 // its port, when the address names one
    Connection connection = Connection::other;
    QList<Certificate> certificate; // every problem the TLS check named, in its order
    qint64 limit = 0;               // the bound passed: ms for time-outs, bytes for size,
                                    // redirects for too many of them
    QString detail;                 // the library's own words, for logs and scripts

    friend bool operator==(const QueryFailure &, const QueryFailure &) = default;
    // True for a failure, false for Kind::none.
    explicit operator bool() const { return kind != Kind::none; }

    // True when two failures have the same cause and would be told the same way (the detail
    // and the wait may differ).
    bool sameCause(const QueryFailure &other) const;

    // A stable English key for scripts, e.g. "refused", "noConnection", "tls".
    QString key() const;
    // The cause in German, without the count, e.g. "vom Shop abgelehnt (503)" or
    // "Zertifikat von shop.test abgelehnt (abgelaufen)".
    QString text() const;
};

// The failed queries of one refresh, grouped by cause in the order they first came in.
struct RefreshFailures
{
    struct Group
    {
        QueryFailure failure; // the first of its kind
        int count = 0;
        friend bool operator==(const Group &, const Group &) = default;
    };

    QList<Group> groups;
    int queries = 0;      // the queries the refresh was to make
    int notQueried = 0;   // queries it never made (it stopped early)
    int unknownCells = 0; // cells the refresh did not bring a reading for

    friend bool operator==(const RefreshFailures &, const RefreshFailures &) = default;

    void add(const QueryFailure &failure);
    bool isEmpty() const { return groups.isEmpty() && notQueried == 0 && unknownCells == 0; }

    // One line in German: per cause "N von 16 Abfragen: ...", joined by "; ". Only when no
    // query failed, the cells without a known state ("7 Felder ohne bekannten Zustand").
    // Empty when nothing is missing. Queries never made read "N von 16 Abfragen: nicht
    // ausgeführt".
    QString summary() const;
};
