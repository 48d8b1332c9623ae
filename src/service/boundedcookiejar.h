#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

class QNetworkAccessManager;

// The cookie store of the shop client. The shop's cookies are kept, as the shop may rely on
// them, but what one host can make us store and send back is bounded: at most maxPerHost
// cookies and maxBytesPerHost of names and values go to any one host; beyond that the cookies
// set longest ago are dropped, and a single cookie larger than the whole allowance is not kept.
class BoundedCookieJar : public QNetworkCookieJar
{
    Q_OBJECT
public:
    static constexpr int maxPerHost = 50;
    static constexpr qsizetype maxBytesPerHost = 16 * 1024;

    explicit BoundedCookieJar(QObject *parent = nullptr);

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookieList, const QUrl &url) override;

    // Gives `network` a new BoundedCookieJar (the manager owns it). Every entry point that makes
    // a network manager for the shop calls this.
    static BoundedCookieJar *installOn(QNetworkAccessManager &network);

    // What a cookie costs against maxBytesPerHost: its name and value.
    static qsizetype size(const QNetworkCookie &cookie);
};
