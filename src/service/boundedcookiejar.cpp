#include "service/boundedcookiejar.h"

#include <QNetworkAccessManager>

namespace {

// Whether the cookie goes to `host`: a host-only cookie to that host alone, a domain cookie
// (".example.com") to the domain and every host under it.
bool goesTo(const QNetworkCookie &cookie, const QString &host)
{
    QString domain = cookie.domain();
    if (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

} // namespace

BoundedCookieJar::BoundedCookieJar(QObject *parent) : QNetworkCookieJar(parent) {}

qsizetype BoundedCookieJar::size(const QNetworkCookie &cookie)
{
    return cookie.name().size() + cookie.value().size();
}

bool BoundedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url)
{
    QList<QNetworkCookie> accepted;
    for (const QNetworkCookie &cookie : cookieList) {
        if (size(cookie) <= maxBytesPerHost)
            accepted.append(cookie);
    }
    const bool added = QNetworkCookieJar::setCookiesFromUrl(accepted, url);

    // The jar keeps cookies in the order they were last set: the first are the oldest.
    const QString host = url.host();
    QList<QNetworkCookie> cookies = allCookies();
    int count = 0;
    qsizetype bytes = 0;
    for (const QNetworkCookie &cookie : std::as_const(cookies)) {
        if (goesTo(cookie, host)) {
            ++count;
            bytes += size(cookie);
        }
    }
    if (count <= maxPerHost && bytes <= maxBytesPerHost)
        return added;
    for (auto it = cookies.begin();
         it != cookies.end() && (count > maxPerHost || bytes > maxBytesPerHost);) {
        if (goesTo(*it, host)) {
            --count;
            bytes -= size(*it);
            it = cookies.erase(it);
        } else {
            ++it;
        }
    }
    setAllCookies(cookies);
    return added;
}

BoundedCookieJar *BoundedCookieJar::installOn(QNetworkAccessManager &network)
{
    auto *jar = new BoundedCookieJar;
    network.setCookieJar(jar); // takes ownership
    return jar;
}
