#include "service/fetch.h"

#include "model/variant.h"
#include "service/shopaddress.h"
#include "service/storeapi.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// Errors that Qt reports for an answer that did arrive (an HTTP status), as opposed to a
// transport failure. For those the status decides.
bool isAnswerError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           (code >= 401 && code <= 499);
}

} // namespace

namespace StoreAPI {

QUrl requestUrl(const QUrl &shop, const QString &location)
{
    QUrl url = ShopAddress::withPath(shop, QStringLiteral("/de/shop/fulfillment-messages"));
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock)
{
    return new Fetch(network, shop, location, parent, std::move(clock));
}

} // namespace StoreAPI

Fetch::Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock)
    : QObject(parent), m_location(location), m_clock(std::move(clock))
{
    m_reply = network.get(StoreAPI::request(shop, location));
    connect(m_reply, &QNetworkReply::finished, this, &Fetch::complete);
}

Fetch::~Fetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Fetch::abort()
{
    if (m_finished)
        return;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    end(Batch{});
}

void Fetch::complete()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!isAnswerError(reply->error()) || !status.isValid())
        return end(Batch{}); // no (HTTP) response: transport error, time-out, cancellation

    const int code = status.toInt();
    if (code == 403 || code == 404 || code == 429)
        return end(Batch{{}, true});
    if (code != 200)
        return end(Batch{});
    if (!reply->rawHeader("Content-Type").contains("json"))
        return end(Batch{{}, true});

    ParseResult parsed = StoreAPI::parse(reply->readAll(), m_clock());
    end(Batch{parsed.ok() ? std::move(parsed.readings) : ReadingMap{}, false});
}

void Fetch::end(const Batch &batch)
{
    m_finished = true;
    Q_EMIT finished(batch);
}
