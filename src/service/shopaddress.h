#pragma once

#include "model/settingskeys.h"

#include <QString>
#include <QUrl>

#include <optional>

// The shop's base address (scheme and host), shared by requests and links. It comes from the
// environment variable ABHOLSCOUT_SHOP_URL when set, else the setting "shopURL", else the
// public shop.
struct ShopAddress
{
    QUrl url;        // valid: absolute http or https address with a host
    QString source;  // where it came from: "ABHOLSCOUT_SHOP_URL", "shopURL" or "default"
    QString rawText; // the configured text as given (as written in the settings file when the
                     // settings read it as something else, such as a list at a comma)

    static constexpr const char *environmentVariable = "ABHOLSCOUT_SHOP_URL";
    static constexpr const char *settingsKey = SettingsKeys::shopUrl;
    static constexpr const char *defaultAddress = "https://www.apple.com";

    // An absolute http(s) address with a host, else nothing.
    static std::optional<QUrl> parse(const QString &text);

    // Resolves the configured address from the process environment and the user's settings.
    // On a bad value, returns nothing and sets `problem` to one line naming setting and value.
    static std::optional<ShopAddress> configured(QString *problem);

    // The base address followed by `path` (which starts with "/"). For the requests: it keeps
    // any user name and password of the base.
    static QUrl withPath(const QUrl &base, const QString &path);
    // The same for a link in the window: without user name and password, which are never shown
    // nor handed to the browser.
    static QUrl linkTo(const QUrl &base, const QString &path);

    // `text` as it can stand inside one line of a message: \n, \r and \t, other control
    // characters and line separators written as \uXXXX escapes.
    static QString printable(const QString &text);
};
