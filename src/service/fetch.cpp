#include "service/fetch.h"

#include "model/catalogue.h"
#include "model/variant.h"
#include "service/shopaddress.h"
#include "service/storeapi.h"
#include "service/tlsreadiness.h"

#include <QDate>
#include <QDateTime>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslError>
#include <QThreadPool>
#include <QTime>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

Q_LOGGING_CATEGORY(lcShop, "abholscout.shop", QtWarningMsg)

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

int monthOf(QStringView name)
{
    static const QStringList months = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct "
                                                     "Nov Dec")
                                          .split(u' ');
    return int(months.indexOf(name)) + 1;
}

// An HTTP date in any of its three forms (RFC 9110, 5.6.7), always in UTC.
std::optional<QDateTime> httpDate(const QString &text)
{
    static const QRegularExpression fixdate(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d\d) ([A-Z][a-z][a-z]) (\d{4}) (\d\d):(\d\d):(\d\d) GMT$)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d\d)-([A-Z][a-z][a-z])-(\d\d) (\d\d):(\d\d):(\d\d) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z][a-z]) ([ \d]\d) (\d\d):(\d\d):(\d\d) (\d{4})$)"));

    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    const QRegularExpressionMatch fixed = fixdate.match(text);
    const QRegularExpressionMatch obsolete = rfc850.match(text);
    const QRegularExpressionMatch legacy = asctime.match(text);
    if (fixed.hasMatch()) {
        const QRegularExpressionMatch &m = fixed;
        day = m.captured(1).toInt();
        month = monthOf(m.capturedView(2));
        year = m.captured(3).toInt();
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (obsolete.hasMatch()) {
        const QRegularExpressionMatch &m = obsolete;
        day = m.captured(1).toInt();
        month = monthOf(m.capturedView(2));
        // A two-digit year more than 50 years ahead lies in the past century.
        const int thisYear = QDate::currentDate().year();
        year = thisYear / 100 * 100 + m.captured(3).toInt();
        if (year > thisYear + 50)
            year -= 100;
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (legacy.hasMatch()) {
        const QRegularExpressionMatch &m = legacy;
        month = monthOf(m.capturedView(1));
        day = m.captured(2).trimmed().toInt();
        hour = m.captured(3).toInt();
        minute = m.captured(4).toInt();
        second = m.captured(5).toInt();
        year = m.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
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
    case QNetworkReply::OperationCanceledError: // the transfer time-out: Fetch never aborts one
        return Kind::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::tls;
    default:
        return Kind::transport;
    }
}

QString logReason(const Batch &batch)
{
    if (!batch.failure)
        return QStringLiteral("ok");
    return batch.failure.key() + QStringLiteral(" (") + batch.failure.text() + u')' +
           (batch.failure.detail.isEmpty() ? QString()
                                           : QStringLiteral(": ") + batch.failure.detail);
}

} // namespace

// What the queries over one network manager share: the manager's pooled connections, and one
// worker thread that parses their answers.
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
//
// One parsing thread is enough (an answer takes a few milliseconds) and it stays for the
// manager's lifetime: each new thread would keep memory of its own in the allocator.
class ShopClient : public QObject
{
    Q_OBJECT
public:
    static ShopClient &of(QNetworkAccessManager &network)
    {
        auto *client = network.findChild<ShopClient *>(QString(), Qt::FindDirectChildrenOnly);
        return client ? *client : *new ShopClient(network);
    }

    QThreadPool &parser() { return m_parser; }

    void join(Fetch *fetch)
    {
        m_fetches.removeAll(nullptr); // those that have gone
        m_fetches.append(fetch);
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
        const QList<QPointer<Fetch>> fetches = m_fetches;
        for (const QPointer<Fetch> &fetch : fetches) {
            if (fetch)
                fetch->sendAgainIfUnsent();
        }
        clearWhenIdle();
    }

private:
    explicit ShopClient(QNetworkAccessManager &network) : QObject(&network), m_network(network)
    {
        m_parser.setMaxThreadCount(1);
        m_parser.setExpiryTimeout(-1);
    }

    void clearWhenIdle()
    {
        const QList<QNetworkReply *> replies =
            m_network.findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
        for (QNetworkReply *reply : replies) {
            if (!reply->isFinished()) {
                // Queued: the reply's own receivers take its answer first.
                connect(reply, &QNetworkReply::finished, this, &ShopClient::clearWhenIdle,
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
                connect(reply, &QObject::destroyed, this, &ShopClient::clearWhenIdle,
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
    QThreadPool m_parser; // its destruction waits for a parse still running
    bool m_spoiled = false;
    QList<QPointer<Fetch>> m_fetches;
    QList<Held> m_held;
};

namespace StoreAPI {

QUrl requestUrl(const QUrl &shop, const QString &location)
{
    QUrl url = ShopAddress::withPath(shop, Catalogue::standard().fulfilmentPath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fae"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("pl"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("mt"), QStringLiteral("regular"));
    query.addQueryItem(QStringLiteral("location"), location);
    const auto &variants = Variant::all();
    for (std::size_t i = 0; i < variants.size(); ++i)
        query.addQueryItem(QStringLiteral("parts.%1").arg(i), variants[i].id);
    url.setQuery(query);
    return url;
}

QNetworkRequest request(const QUrl &shop, const QString &location)
{
    QNetworkRequest request(requestUrl(shop, location));
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) "
                                       "AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15");
    request.setRawHeader("Accept-Language", "de-DE,de;q=0.9");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Fetch follows redirects itself: Qt 6.4 may send the first request once more beside its
    // follow-up on a kept-alive connection, which is one request more than we mean to send.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

std::optional<Instant> retryAfter(const QByteArray &value, Instant at)
{
    const QString text = QString::fromLatin1(value.trimmed());
    if (text.isEmpty())
        return std::nullopt;
    double seconds = 0;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        // More digits than any real wait: the cap applies.
        seconds = text.size() > 9 ? maxWaitSeconds : text.toDouble();
    } else if (const std::optional<QDateTime> date = httpDate(text)) {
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

Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock, FetchLimits limits)
{
    return new Fetch(network, shop, location, std::move(clock), limits, parent);
}

} // namespace StoreAPI

Fetch::Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location, Clock clock,
             FetchLimits limits, QObject *parent)
    : QObject(parent), m_network(network), m_request(StoreAPI::request(shop, location)),
      m_location(location), m_clock(std::move(clock)), m_deadlineMs(limits.deadlineMs)
{
    m_elapsed.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        QueryFailure failure = this->failure(QueryFailure::Kind::deadline);
        failure.limit = m_deadlineMs;
        giveUp(failure);
    });
    m_deadline.start(limits.deadlineMs);
    ShopClient::of(m_network).join(this);
    send(m_request.url());
}

Fetch::~Fetch()
{
    stop();
}

void Fetch::abort()
{
    if (m_finished)
        return;
    stop();
    fail(failure(QueryFailure::Kind::cancelled));
}

void Fetch::send(const QUrl &url)
{
    ShopClient::of(m_network).whenOpen(this, [this, url] {
        if (!m_finished) // it may have been aborted or run out of time while held
            request(url);
    });
}

void Fetch::request(const QUrl &url)
{
    QNetworkRequest request = m_request;
    request.setUrl(url);
    m_url = url;
    m_reply = m_network.get(request);
    m_reply->setReadBufferSize(readAheadBytes);
    m_requestSent = false;
    m_sslErrors.clear();
    m_received = 0;
    m_body.clear();

    // Queued, so that whatever Fetch does with its reply happens outside the reply's own signal
    // emission and it may delete the reply at once. Signals of a reply that is no longer the
    // current one (an earlier hop) are ignored.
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
            ShopClient::of(m_network).spoil();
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

void Fetch::sendAgainIfUnsent()
{
    if (!m_reply || m_requestSent || m_finished)
        return;
    dropReply();
    send(m_url); // held until the pool has been cleared
}

void Fetch::takeHead()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (length.isValid() && length.toLongLong() > StoreAPI::maxBodyBytes)
        return giveUp(tooLarge());
    if (length.isValid() && length.toLongLong() > 0 && m_body.isEmpty() && keepsBody())
        m_body.reserve(qsizetype(length.toLongLong()));
}

bool Fetch::keepsBody() const
{
    // Only a 200 JSON answer is read; the body of any other is taken from Qt and dropped, so
    // that it cannot pile up either.
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
           m_reply->rawHeader("Content-Type").contains("json");
}

bool Fetch::takeBody()
{
    if (!m_reply->isOpen())
        return true; // a failed reply holds nothing more
    const QByteArray data = m_reply->readAll();
    m_received += data.size();
    m_totalBytes += data.size();
    if (m_received > StoreAPI::maxBodyBytes) {
        giveUp(tooLarge());
        return false;
    }
    if (keepsBody())
        m_body += data;
    return true;
}

void Fetch::takeProgress(qint64 received, qint64 total)
{
    // Qt may have more than it has handed over; the declared length counts as well.
    if (received > StoreAPI::maxBodyBytes || total > StoreAPI::maxBodyBytes)
        giveUp(tooLarge());
}

void Fetch::complete()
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
        ShopClient::of(m_network).spoil();
        QueryFailure interim = failure(QueryFailure::Kind::interimStatus);
        interim.status = code;
        return fail(interim);
    }
    if (isRedirect(code))
        return follow(*reply);
    const Instant at = m_clock();
    const auto wait = [&] { return StoreAPI::retryAfter(reply->rawHeader("Retry-After"), at); };
    const auto refused = [&](const std::optional<Instant> &notBefore) {
        QueryFailure refusal = failure(QueryFailure::Kind::refused);
        refusal.status = code;
        if (notBefore)
            refusal.retryAfter =
                int(std::lround(Instants::toSeconds(*notBefore) - Instants::toSeconds(at)));
        return refusal;
    };
    if (code == 403 || code == 404 || code == 429) {
        const std::optional<Instant> notBefore = code == 429 ? wait() : std::nullopt;
        return end(Batch{{}, true, notBefore, refused(notBefore)});
    }
    if (code == 503) {
        const std::optional<Instant> notBefore = wait();
        return end(Batch{{}, false, notBefore, refused(notBefore)});
    }
    if (code != 200) {
        QueryFailure other = failure(QueryFailure::Kind::httpStatus);
        other.status = code;
        return fail(other);
    }
    if (!reply->rawHeader("Content-Type").contains("json")) {
        QueryFailure notJson = failure(QueryFailure::Kind::notJson);
        notJson.status = code;
        notJson.detail = QStringLiteral("Content-Type: ") +
                         QString::fromLatin1(reply->rawHeader("Content-Type"));
        return end(Batch{{}, true, std::nullopt, notJson});
    }
    parse(at);
}

void Fetch::follow(const QNetworkReply &reply)
{
    const std::optional<QUrl> target =
        StoreAPI::redirectTarget(reply.url(), reply.rawHeader("Location"));
    if (!target) {
        QueryFailure bad = failure(QueryFailure::Kind::badRedirect);
        bad.status = m_status;
        bad.detail = QString::fromLatin1(reply.rawHeader("Location"));
        return fail(bad);
    }
    if (++m_redirects > StoreAPI::maxRedirects) {
        QueryFailure tooMany = failure(QueryFailure::Kind::tooManyRedirects);
        tooMany.limit = StoreAPI::maxRedirects;
        return fail(tooMany);
    }
    send(*target);
}

void Fetch::parse(Instant at)
{
    m_deadline.stop();
    m_parse = new QFutureWatcher<ParseResult>(this);
    connect(m_parse, &QFutureWatcherBase::finished, this, [this] {
        ParseResult parsed = m_parse->result();
        m_parse->deleteLater();
        m_parse = nullptr;
        if (parsed.ok())
            return end(Batch{std::move(parsed.readings), false});
        QueryFailure unparsed = failure(parsed.syntaxError ? QueryFailure::Kind::notJson
                                                           : QueryFailure::Kind::unexpectedAnswer);
        unparsed.status = 200;
        if (parsed.syntaxError)
            unparsed.detail = parsed.syntaxError->errorString();
        fail(unparsed);
    });
    m_parse->setFuture(QtConcurrent::run(
        &ShopClient::of(m_network).parser(),
        [body = std::exchange(m_body, {}), at] { return StoreAPI::parse(body, at); }));
}

void Fetch::giveUp(const QueryFailure &failure)
{
    if (m_finished)
        return;
    stop();
    fail(failure);
}

QueryFailure Fetch::tooLarge() const
{
    QueryFailure failure = this->failure(QueryFailure::Kind::tooLarge);
    failure.status = m_status;
    failure.limit = StoreAPI::maxBodyBytes;
    return failure;
}

QueryFailure Fetch::failure(QueryFailure::Kind kind) const
{
    QueryFailure failure;
    failure.kind = kind;
    const QUrl &url = m_url.isEmpty() ? m_request.url() : m_url;
    failure.host = url.host();
    failure.port = url.port();
    return failure;
}

QueryFailure Fetch::transportFailure(const QNetworkReply &reply) const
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
        failure.limit = StoreAPI::transferTimeoutMs;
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

void Fetch::fail(const QueryFailure &failure)
{
    end(Batch{{}, false, std::nullopt, failure});
}

void Fetch::stop()
{
    m_deadline.stop();
    dropReply();
    // A parse that is still running finishes on the worker; its result goes with the watcher.
    delete std::exchange(m_parse, nullptr);
}

void Fetch::dropReply()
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

void Fetch::end(const Batch &batch)
{
    m_deadline.stop();
    m_finished = true;
    qCDebug(lcShop).noquote() << QStringLiteral("location %1 status %2 bytes %3 redirects %4 "
                                                "time %5 ms reason %6")
                                     .arg(m_location)
                                     .arg(m_status)
                                     .arg(m_totalBytes)
                                     .arg(m_redirects)
                                     .arg(m_elapsed.elapsed())
                                     .arg(logReason(batch));
    Q_EMIT finished(batch);
}

#include "fetch.moc"
