#pragma once

#include "model/instant.h"
#include "model/queryfailure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP GET whose cost is bounded, and what it knows of HTTP; nothing of what is asked for.
namespace Http {

inline constexpr int transferTimeoutMs = 6000; // a request fails after 6 s without progress
inline constexpr int deadlineMs = 30000;       // and after 30 s in all, whatever it receives
inline constexpr qint64 maxBodyBytes = 8 * 1024 * 1024; // about 50 times a real shop answer
inline constexpr int maxRedirects = 10;
inline constexpr double maxWaitSeconds = 3600.0; // how far ahead a Retry-After counts

// The instant before which a refusal's Retry-After value (delay in seconds or an HTTP date)
// asks us to send nothing, at most maxWaitSeconds after `at`, the instant of the answer.
// Nothing when the value is not one of these forms or names no later instant than `at`.
std::optional<Instant> retryAfter(const QByteArray &value, Instant at);

// Where a redirect from `from` with the Location header `location` leads: resolved against
// `from`, without its fragment; nothing unless it is an http or https address with a host, or
// when it would lead from https to http.
std::optional<QUrl> redirectTarget(const QUrl &from, const QByteArray &location);

// A failure of a request to `url`, with its host and port.
QueryFailure failureAt(const QUrl &url, QueryFailure::Kind kind);

// The status line and headers of an answer.
struct Head
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order

    // The value of the first header of that name, whatever its case; empty when there is none.
    QByteArray header(QByteArrayView name) const;
};

// An answer that is not a redirect nor an interim status, as it arrived.
struct Answer
{
    QUrl url; // of the request it answers, after the redirects
    Head head;
    QByteArray body; // empty unless the GET was told to keep it
    Instant at;      // when it arrived, by the GET's clock
};

// What bounds one GET besides the fixed no-progress time-out; tests shorten the deadline.
struct Limits
{
    int deadlineMs = Http::deadlineMs; // from the start to the whole answer, redirects included
};

} // namespace Http

// One GET over a shared network manager. Once started it ends in exactly one `answered` or
// `failed`, on the thread that made it, unless it is stopped or destroyed first (which end it
// silently).
//
// What it sends and reads is bounded: redirects are followed here (http and https only, never
// from https to http, at most Http::maxRedirects), a body over Http::maxBodyBytes is abandoned as
// soon as it passes the limit, and the whole GET ends after `limits.deadlineMs`. Only the body
// of an answer whose head `keepsBody` accepts is kept; any other body is taken from Qt and
// dropped, so that it cannot pile up either. The request always goes to the network, with its
// redirects left to this GET and the no-progress time-out set.
class BoundedGet : public QObject
{
    Q_OBJECT
public:
    using BodyFilter = std::function<bool(const Http::Head &head)>;

    BoundedGet(QNetworkAccessManager &network, const QNetworkRequest &request, BodyFilter keepsBody,
               Clock clock = Instants::systemClock(), Http::Limits limits = {},
               QObject *parent = nullptr);
    ~BoundedGet() override;

    // Sends the request (or holds it while the manager's connections are being replaced).
    void start();
    // Ends the GET without a signal.
    void stop();
    bool isFinished() const { return m_finished; }

    // A failure of the current request, with its host.
    QueryFailure failure(QueryFailure::Kind kind) const;

    // For the log: the latest HTTP status, the body bytes of all hops, kept or not, the
    // redirects followed, and the time since construction.
    int status() const { return m_status; }
    qint64 totalBytes() const { return m_totalBytes; }
    int redirects() const { return m_redirects; }
    qint64 elapsedMs() const { return m_elapsed.elapsed(); }

Q_SIGNALS:
    void answered(const Http::Answer &answer);
    void failed(const QueryFailure &failure);

private:
    friend class ConnectionPool;

    void send(const QUrl &url);
    void sendAgainIfUnsent();
    void request(const QUrl &url);
    void takeHead();
    bool takeBody(); // false: over the limit, and ended
    bool keepsBody();
    void takeProgress(qint64 received, qint64 total);
    void complete();
    void follow(const QNetworkReply &reply);
    void giveUp(const QueryFailure &failure);
    void dropReply();
    QueryFailure tooLarge() const;
    QueryFailure transportFailure(const QNetworkReply &reply) const;
    void fail(const QueryFailure &failure);

    QNetworkAccessManager &m_network;
    QNetworkRequest m_request; // headers and attributes of every request of this GET
    BodyFilter m_keepsBody;
    Clock m_clock;
    QTimer m_deadline;
    QPointer<QNetworkReply> m_reply; // the request of the current hop, ours to delete
    QUrl m_url;                      // its address
    bool m_requestSent = false;      // Qt has reported it written
    std::optional<bool> m_keeps;     // whether the current hop's body is kept, once known
    QByteArray m_body;
    qint64 m_received = 0; // body bytes of the current hop, kept or not
    int m_redirects = 0;
    int m_deadlineMs = 0;
    int m_status = 0;
    qint64 m_totalBytes = 0;
    QElapsedTimer m_elapsed;
    QList<QSslError> m_sslErrors; // what the certificate check of the current hop named
    bool m_finished = false;
};
