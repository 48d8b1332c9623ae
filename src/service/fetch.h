#pragma once

#include "model/batch.h"
#include "model/instant.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

// One line per query (location, status, bytes, redirects, time, reason); off by default, on with
// QT_LOGGING_RULES="abholscout.shop=true".
Q_DECLARE_LOGGING_CATEGORY(lcShop)

class ShopClient;
class QNetworkAccessManager;
class QNetworkReply;
struct ParseResult;
template<typename T> class QFutureWatcher;

namespace StoreAPI {

inline constexpr int transferTimeoutMs = 6000; // a request fails after 6 s without progress
inline constexpr int deadlineMs = 30000;       // and after 30 s in all, whatever it receives
inline constexpr qint64 maxBodyBytes = 8 * 1024 * 1024; // about 50 times a real answer
inline constexpr int maxRedirects = 10;
inline constexpr double maxWaitSeconds = 3600.0; // how far ahead a shop's Retry-After counts

// Whether the shop's request to send nothing before `notBefore` holds at `now`: until then, but
// not when it ends more than maxWaitSeconds ahead (the clock has been set back since).
inline bool waitHolds(Instant notBefore, Instant now)
{
    return now < notBefore && (notBefore - now).count() <= maxWaitSeconds;
}

// The address of the query for one location: base + path + the 12 query items.
QUrl requestUrl(const QUrl &shop, const QString &location);
QNetworkRequest request(const QUrl &shop, const QString &location);

// The instant before which a refusal's Retry-After value (delay in seconds or an HTTP date)
// asks us to send nothing, at most maxWaitSeconds after `at`, the instant of the answer.
// Nothing when the value is not one of these forms or names no later instant than `at`.
std::optional<Instant> retryAfter(const QByteArray &value, Instant at);

// Where a redirect from `from` with the Location header `location` leads: resolved against
// `from`, without its fragment; nothing unless it is an http or https address with a host, or
// when it would lead from https to http.
std::optional<QUrl> redirectTarget(const QUrl &from, const QByteArray &location);

} // namespace StoreAPI

// What bounds one query besides the fixed no-progress time-out; tests shorten the deadline.
struct FetchLimits
{
    int deadlineMs = StoreAPI::deadlineMs; // from the start to the whole answer, redirects included
};

// One running query of the shop's fulfilment endpoint for one location. It always ends in
// exactly one `finished` signal with a Batch, on the thread that made it, unless it is
// destroyed first (destruction ends the request silently). The request starts on
// construction; `clock` stamps the readings of the answer with the instant it arrived.
//
// What it sends and reads is bounded: redirects are followed here (http and https only, never
// from https to http, at most maxRedirects), an answer body over maxBodyBytes is abandoned as
// soon as it passes the limit, and the whole query ends after `limits.deadlineMs`. The answer
// is parsed on a worker thread; only the Batch comes back.
class Fetch : public QObject
{
    Q_OBJECT
public:
    Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
          Clock clock = Instants::systemClock(), FetchLimits limits = {},
          QObject *parent = nullptr);
    ~Fetch() override;

    const QString &location() const { return m_location; }
    bool isFinished() const { return m_finished; }
    // The whole answer is in and being parsed on the worker thread.
    bool isParsing() const { return m_parse != nullptr; }

    // Cancels the request; `finished` is emitted at once with a Batch without readings.
    void abort();

Q_SIGNALS:
    void finished(const Batch &batch);

private:
    friend class ShopClient;

    void send(const QUrl &url);
    void sendAgainIfUnsent();
    void request(const QUrl &url);
    void takeHead();
    bool takeBody(); // false: over the limit, and ended
    bool keepsBody() const;
    void takeProgress(qint64 received, qint64 total);
    void complete();
    void follow(const QNetworkReply &reply);
    void parse(Instant at);
    void giveUp(const QueryFailure &failure);
    void stop();
    void dropReply();
    // A failure of the current hop, with its host.
    QueryFailure failure(QueryFailure::Kind kind) const;
    QueryFailure tooLarge() const;
    QueryFailure transportFailure(const QNetworkReply &reply) const;
    void fail(const QueryFailure &failure);
    void end(const Batch &batch);

    QNetworkAccessManager &m_network;
    QNetworkRequest m_request; // headers and attributes of every request of this query
    QString m_location;
    Clock m_clock;
    QTimer m_deadline;
    QPointer<QNetworkReply> m_reply; // the request of the current hop, ours to delete
    QUrl m_url;                      // its address
    bool m_requestSent = false;      // Qt has reported it written
    QByteArray m_body;
    qint64 m_received = 0; // body bytes of the current hop, kept or not
    int m_redirects = 0;
    int m_deadlineMs = 0;
    int m_status = 0;             // the latest HTTP status, for the log
    qint64 m_totalBytes = 0;      // body bytes of all hops, for the log
    QElapsedTimer m_elapsed;      // since the start, for the log
    QList<QSslError> m_sslErrors; // what the certificate check of the current hop named
    QFutureWatcher<ParseResult> *m_parse = nullptr;
    bool m_finished = false;
};

namespace StoreAPI {

// Starts a query; the Fetch belongs to `parent`.
Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock = Instants::systemClock(), FetchLimits limits = {});

} // namespace StoreAPI
