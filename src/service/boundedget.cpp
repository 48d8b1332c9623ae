#include "service/boundedget.h"

#include "service/httpdate.h"
#include "service/tlsreadiness.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <utility>

namespace {

// How much of an answer Qt may read ahead of us: beyond it, the network thread stops reading
// from the socket until we have taken the data, so a huge answer never piles up unread.
constexpr qint64 readAheadBytes = 1024 * 1024;

// Errors that Qt reports for an answer that did arrive (an HTTP status), as opposed to a
// transport failure. For those the status decides.
bool isAnswerError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           (code >= 401 && code <= 499);
}

// What a query of an https address ends in when the machine lacks a TLS backend ("TLS
// initialization failed", an unknown error to Qt 6.4; an unknown scheme elsewhere) or the
// certificates to check the shop's against (the handshake fails).
bool isTlsFailure(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::SslHandshakeFailedError ||
           error == QNetworkReply::UnknownNetworkError ||
           error == QNetworkReply::ProtocolUnknownError;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QueryFailure::Certificate certificateProblem(QSslError::SslError error)
{
    using C = QueryFailure::Certificate;
    switch (error) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return C::untrustedIssuer;
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return C::selfSigned;
    case QSslError::HostNameMismatch:
        return C::hostNameMismatch;
    case QSslError::CertificateExpired:
        return C::expired;
    case QSslError::CertificateNotYetValid:
        return C::notYetValid;
    case QSslError::CertificateRevoked:
        return C::revoked;
    default:
        return C::other;
    }
}

// A reply's failure without an HTTP answer, as the user would name it.
QueryFailure::Kind transportKind(QNetworkReply::NetworkError error,
                                 QueryFailure::Connection &connection)
{
    using Kind = QueryFailure::Kind;
    using C = QueryFailure::Connection;
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        connection = C::refused;
        return Kind::noConnection;
    case QNetworkReply::HostNotFoundError:
        connection = C::hostNotFound;
        return Kind::noConnection;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        connection = C::unreachable;
        return Kind::noConnection;
    case QNetworkReply::RemoteHostClosedError:
        connection = C::closed;
        return Kind::noConnection;
    case QNetworkReply::UnknownNetworkError: // what Qt makes of any other socket error
        return Kind::noConnection;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out: a GET never aborts one
        return Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::tls;
    default:
        return Kind::transport;
    }
}

} // namespace

// What the GETs over one network manager share: the manager's pooled connections.
//
// Qt 6.4 takes an interim (1xx) status for the whole answer and leaves the real answer on the
// connection, where the next request written there would read it as its own. Such a connection
// must never carry a request again, and Qt can only drop all pooled connections of a manager at
// once (clearConnectionCache, which also ends its network thread and every request still
// running). So once a connection is spoiled: the requests that Qt has not reported written yet
// (the only ones that can have gone to that connection since) are taken back, new requests are
// held, and when the requests in flight have ended the pool is cleared and the held requests go
// out on new connections. Qt reports the interim status and a later write of a request in the
// order they happened, so a request reported written by then went out on another connection.
class ConnectionPool : public QObject
{
    Q_OBJECT
public:
    static ConnectionPool &of(QNetworkAccessManager &network)
    {
        auto *pool = network.findChild<ConnectionPool *>(QString(), Qt::FindDirectChildrenOnly);
        return pool ? *pool : *new ConnectionPool(network);
    }

    void join(BoundedGet *get)
    {
        m_gets.removeAll(nullptr); // those that have gone
        m_gets.append(get);
    }

    // Runs `send` at once, or after the pool has been cleared; never once `context` is gone.
    void whenOpen(QObject *context, std::function<void()> send)
    {
        if (!m_spoiled)
            return send();
        m_held.append({QPointer<QObject>(context), std::move(send)});
    }

    // Called as the interim status is reported, before anything else can happen.
    void spoil()
    {
        if (m_spoiled)
            return;
        m_spoiled = true;
        const QList<QPointer<BoundedGet>> gets = m_gets;
        for (const QPointer<BoundedGet> &get : gets) {
            if (get)
                get->sendAgainIfUnsent();
        }
        clearWhenIdle();
    }

private:
    explicit ConnectionPool(QNetworkAccessManager &network) : QObject(&network), m_network(network)
    {
    }

    void clearWhenIdle()
    {
        const QList<QNetworkReply *> replies =
            m_network.findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies) {
            if (!reply->isFinished()) {
                // Queued: the reply's own receivers take its answer first.
                connect(reply, &QNetworkReply::finished, this, &ConnectionPool::clearWhenIdle,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
                connect(reply, &QObject::destroyed, this, &ConnectionPool::clearWhenIdle,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
                return;
            }
        }
        m_network.clearConnectionCache();
        m_spoiled = false;
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held &request : held) {
            if (request.context)
                request.send();
        }
    }

    struct Held
    {
        QPointer<QObject> context;
        std::function<void()> send;
    };

    QNetworkAccessManager &m_network;
    bool m_spoiled = false;
    QList<QPointer<BoundedGet>> m_gets;
    QList<Held> m_held;
};

namespace Http {

std::optional<Instant> retryAfter(const QByteArray &value, Instant at)
{
    const QString text = QString::fromLatin1(value.trimmed());
    if (text.isEmpty())
        return std::nullopt;
    double seconds = 0;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // More digits than any real wait: the cap applies.
        seconds = text.size() > 9 ? maxWaitSeconds : text.toDouble();
    } else if (const std::optional<QDateTime> date = HttpDate::parse(text)) {
        seconds = Instants::toSeconds(Instants::fromDateTime(*date)) - Instants::toSeconds(at);
    } else {
        return std::nullopt;
    }
    if (!(seconds > 0))
        return std::nullopt;
    return at + Seconds(std::min(seconds, maxWaitSeconds));
}

std::optional<QUrl> redirectTarget(const QUrl &from, const QByteArray &location)
{
    const QByteArray text = location.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QUrl reference = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    const QUrl target = from.resolved(reference).adjusted(QUrl::RemoveFragment);
    const QString scheme = target.scheme().toLower();
    const bool secure = scheme == u"https";
    if (!target.isValid() || target.host().isEmpty() || (!secure && scheme != u"http"))
        return std::nullopt;
    if (!secure && from.scheme().toLower() == u"https")
        return std::nullopt; // never to a less safe address
    return target;
}

QueryFailure failureAt(const QUrl &url, QueryFailure::Kind kind)
{
    QueryFailure failure;
    failure.kind = kind;
    failure.host = url.host();
    failure.port = url.port();
    return failure;
}

QByteArray Head::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace Http

BoundedGet::BoundedGet(QNetworkAccessManager &network, const QNetworkRequest &request,
                       BodyFilter keepsBody, Clock clock, Http::Limits limits, QObject *parent)
    : QObject(parent), m_network(network), m_request(request), m_keepsBody(std::move(keepsBody)),
      m_clock(std::move(clock)), m_deadlineMs(limits.deadlineMs)
{
    m_request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                           QNetworkRequest::AlwaysNetwork);
    // Redirects are followed here: Qt 6.4 may send the first request once more beside its
    // follow-up on a kept-alive connection, which is one request more than we mean to send.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                           QNetworkRequest::ManualRedirectPolicy);
    m_request.setTransferTimeout(Http::transferTimeoutMs);
    m_elapsed.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        QueryFailure failure = this->failure(QueryFailure::Kind::deadline);
        failure.limit = m_deadlineMs;
        giveUp(failure);
    });
}

BoundedGet::~BoundedGet()
{
    stop();
}

void BoundedGet::start()
{
    m_deadline.start(m_deadlineMs);
    ConnectionPool::of(m_network).join(this);
    send(m_request.url());
}

void BoundedGet::stop()
{
    m_deadline.stop();
    m_finished = true;
    dropReply();
}

void BoundedGet::send(const QUrl &url)
{
    ConnectionPool::of(m_network).whenOpen(this, [this, url] {
        if (!m_finished) // it may have been stopped or run out of time while held
            request(url);
    });
}

void BoundedGet::request(const QUrl &url)
{
    QNetworkRequest request = m_request;
    request.setUrl(url);
    m_url = url;
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(readAheadBytes);
    m_requestSent = false;
    m_keeps.reset();
    m_sslErrors.clear();
    m_received = 0;
    m_body.clear();

    // Queued, so that whatever the GET does with its reply happens outside the reply's own
    // signal emission and it may delete the reply at once. Signals of a reply that is no longer
    // the current one (an earlier hop) are ignored.
    QNetworkReply *reply = m_reply;
    const auto current = [this, guard = QPointer<QNetworkReply>(reply)] {
        return guard && guard == m_reply;
    };
    // Direct, these two: the pool must learn of an interim status before anything else runs.
    connect(reply, &QNetworkReply::requestSent, this, [this, current] {
        if (current())
            m_requestSent = true;
    });
    // The certificate check's findings, before the reply fails with a handshake error.
    connect(reply, &QNetworkReply::sslErrors, this,
            [this, current](const QList<QSslError> &errors) {
                if (current())
                    m_sslErrors = errors;
            });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, current] {
        if (!current())
            return;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 100 && status < 200)
            ConnectionPool::of(m_network).spoil();
    });
    connect(
        reply, &QNetworkReply::metaDataChanged, this,
        [this, current] {
            if (current())
                takeHead();
        },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::readyRead, this,
        [this, current] {
            if (current())
                takeBody();
        },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::downloadProgress, this,
        [this, current](qint64 received, qint64 total) {
            if (current())
                takeProgress(received, total);
        },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::finished, this,
        [this, current] {
            if (current())
                complete();
        },
        Qt::QueuedConnection);
}

void BoundedGet::sendAgainIfUnsent()
{
    if (!m_reply || m_requestSent || m_finished)
        return;
    dropReply();
    send(m_url); // held until the pool has been cleared
}

void BoundedGet::takeHead()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (length.isValid() && length.toLongLong() > Http::maxBodyBytes)
        return giveUp(tooLarge());
    if (length.isValid() && length.toLongLong() > 0 && m_body.isEmpty() && keepsBody())
        m_body.reserve(qsizetype(length.toLongLong()));
}

bool BoundedGet::keepsBody()
{
    if (m_keeps)
        return *m_keeps;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Http::Head head{status.toInt(), m_reply->rawHeaderPairs()};
    const bool keeps = m_keepsBody && m_keepsBody(head);
    if (status.isValid()) // decided for this hop once its head is in
        m_keeps = keeps;
    return keeps;
}

bool BoundedGet::takeBody()
{
    if (!m_reply->isOpen())
        return true; // a failed reply holds nothing more
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    m_totalBytes += data.size();
    if (m_received > Http::maxBodyBytes) {
        giveUp(tooLarge());
        return false;
    }
    if (keepsBody())
        m_body += data;
    return true;
}

void BoundedGet::takeProgress(qint64 received, qint64 total)
{
    // Qt may have more than it has handed over; the declared length counts as well.
    if (received > Http::maxBodyBytes || total > Http::maxBodyBytes)
        giveUp(tooLarge());
}

void BoundedGet::complete()
{
    if (!takeBody()) // whatever is left of the body
        return;      // over the limit: ended
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater(); // finished: no signal of it follows

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!isAnswerError(reply->error()) || !status.isValid()) {
        // No (HTTP) response: transport error, time-out. A failure that TLS can cause is the
        // moment to ask whether this machine can speak HTTPS at all.
        if (isTlsFailure(reply->error()))
            TlsReadiness::queryFailed(reply->url());
        return fail(transportFailure(*reply));
    }

    const int code = status.toInt();
    m_status = code;
    if (code >= 100 && code < 200) {
        // An interim status taken for the answer (the pool knows already): the real one is
        // still on the connection.
        ConnectionPool::of(m_network).spoil();
        QueryFailure interim = failure(QueryFailure::Kind::interimStatus);
        interim.status = code;
        return fail(interim);
    }
    if (isRedirect(code))
        return follow(*reply);
    // Only a kept body was gathered.
    const Http::Answer answer{
        m_url, {code, reply->rawHeaderPairs()}, std::exchange(m_body, {}), m_clock()};
    m_deadline.stop();
    m_finished = true;
    Q_EMIT answered(answer);
}

void BoundedGet::follow(const QNetworkReply &reply)
{
    const std::optional<QUrl> target =
        Http::redirectTarget(reply.url(), reply.rawHeader("Location"));
    if (!target) {
        QueryFailure bad = failure(QueryFailure::Kind::badRedirect);
        bad.status = m_status;
        bad.detail = QString::fromLatin1(reply.rawHeader("Location"));
        return fail(bad);
    }
    if (++m_redirects > Http::maxRedirects) {
        QueryFailure tooMany = failure(QueryFailure::Kind::tooManyRedirects);
        tooMany.limit = Http::maxRedirects;
        return fail(tooMany);
    }
    send(*target);
}

void BoundedGet::giveUp(const QueryFailure &failure)
{
    if (m_finished)
        return;
    stop();
    Q_EMIT failed(failure);
}

QueryFailure BoundedGet::tooLarge() const
{
    QueryFailure failure = this->failure(QueryFailure::Kind::tooLarge);
    failure.status = m_status;
    failure.limit = Http::maxBodyBytes;
    return failure;
}

QueryFailure BoundedGet::failure(QueryFailure::Kind kind) const
{
    return Http::failureAt(m_url.isEmpty() ? m_request.url() : m_url, kind);
}

QueryFailure BoundedGet::transportFailure(const QNetworkReply &reply) const
{
    QueryFailure::Connection connection = QueryFailure::Connection::other;
    QueryFailure failure = this->failure(transportKind(reply.error(), connection));
    failure.detail = reply.errorString();
    // Qt names no error code of its own for an unreachable network or host, only the socket's
    // words ("Network unreachable", "Host unreachable").
    if (failure.kind == QueryFailure::Kind::noConnection &&
        connection == QueryFailure::Connection::other &&
        failure.detail.contains(QLatin1String("unreachable"), Qt::CaseInsensitive))
        connection = QueryFailure::Connection::unreachable;
    failure.connection = connection;
    if (failure.kind == QueryFailure::Kind::timedOut)
        failure.limit = Http::transferTimeoutMs;
    if (failure.kind == QueryFailure::Kind::tls) {
        // In one order, whatever order the check named them in.
        for (const QSslError &error : m_sslErrors) {
            const QueryFailure::Certificate problem = certificateProblem(error.error());
            if (!failure.certificate.contains(problem))
                failure.certificate << problem;
        }
        std::sort(failure.certificate.begin(), failure.certificate.end());
        if (!m_sslErrors.isEmpty())
            failure.detail = m_sslErrors.first().errorString();
    }
    return failure;
}

void BoundedGet::fail(const QueryFailure &failure)
{
    m_deadline.stop();
    m_finished = true;
    Q_EMIT failed(failure);
}

void BoundedGet::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // Deleted, not aborted: abort() marks the reply cancelled while an answer that it has
    // already received may still be on its way from Qt's network thread, and delivered to the
    // cancelled reply that answer makes Qt log an internal error. Deleting it ends the
    // transfer all the same and drops whatever is still queued for it. Never called from one
    // of the reply's own signals (those reach us queued).
    delete reply;
}

#include "boundedget.moc"
