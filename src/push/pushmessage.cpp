/*
 * Turns one message into what its target receives: an HTTP POST for ntfy or a webhook, or a JSON
 * line for a command's standard input. The ntfy branch reads title, lines and click, while the
 * webhook and the command read only the document, so a message has to be filled in both forms to
 * arrive everywhere. Nothing is sent from here.
 */
#include "push/pushmessage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

// A header value as it may go on the wire: ASCII as it is, anything else as one RFC 2047
// encoded word in UTF-8 and base64 (which ntfy decodes).
QByteArray headerValue(const QString &value)
{
    // The check covers bytes 0x20 to 0x7e, so a control character such as a line feed is encoded
    // too and cannot split the header. "ö" is C3 B6 in UTF-8 and becomes "=?UTF-8?B?w7Y=?=".
    const QByteArray utf8 = value.toUtf8();
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f;
    });
    if (plain)
        return utf8;
    return "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

QByteArray tags(PushMessage::Kind kind)
{
    switch (kind) {
    case PushMessage::Kind::available:
        return "iphone";
    case PushMessage::Kind::failing:
        return "warning";
    case PushMessage::Kind::recovered:
        return "white_check_mark";
    case PushMessage::Kind::test:
        return "test_tube";
    }
    return {};
}

QByteArray basic(const PushTarget &target)
{
    // User "a" with password "b" gives "a:b" and so "Basic YTpi".
    return "Basic " + (target.user + u':' + target.password).toUtf8().toBase64();
}

} // namespace

PushMessage PushMessage::test(const QUrl &productPage)
{
    PushMessage message;
    message.kind = Kind::test;
    message.title = QStringLiteral("Abholscout: Testnachricht");
    message.lines = {
        QStringLiteral("Diese Nachricht kam an: Pushes von Abholscout erreichen dieses Ziel.")};
    message.click = productPage;
    // Title and lines are repeated here because webhooks and commands see nothing else of the
    // message.
    message.document = QJsonObject{
        {QStringLiteral("event"), QStringLiteral("test")},
        {QStringLiteral("summary"), message.title},
        {QStringLiteral("lines"), QJsonArray::fromStringList(message.lines)},
    };
    return message;
}

namespace PushRequest {

Post post(const PushTarget &target, const PushMessage &message)
{
    Post post;
    QNetworkRequest &request = post.request;
    request.setUrl(target.address);
    // A 3xx answer comes back as the reply itself, so message and credentials go to the configured
    // address only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(10'000);
    if (target.kind == PushTarget::Kind::ntfy) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("text/plain; charset=utf-8"));
        if (!message.title.isEmpty())
            request.setRawHeader("Title", headerValue(message.title));
        request.setRawHeader("Priority", message.kind == PushMessage::Kind::available ? "4" : "3");
        request.setRawHeader("Tags", tags(message.kind));
        if (!message.click.isEmpty()) {
            // Fully encoded, the URL is pure ASCII, which makes toLatin1() lossless.
            const QString url = message.click.toString(QUrl::FullyEncoded);
            request.setRawHeader("Click", url.toLatin1());
            // The "ö" in the label means this header is always sent as an encoded word.
            request.setRawHeader("Actions",
                                 headerValue(QStringLiteral("view, Im Shop öffnen, ") + url));
        }
        // A token wins over user and password when both are set.
        if (!target.token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + target.token.toUtf8());
        else if (!target.user.isEmpty())
            request.setRawHeader("Authorization", basic(target));
        // Without lines the title doubles as the body, so the body is empty only if both are.
        post.body = (message.lines.isEmpty() ? message.title : message.lines.join(u'\n')).toUtf8();
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        if (!target.user.isEmpty())
            request.setRawHeader("Authorization", basic(target));
        post.body = QJsonDocument(message.document).toJson(QJsonDocument::Compact);
    }
    return post;
}

QByteArray standardInput(const PushMessage &message)
{
    // Compact JSON escapes line feeds inside strings, so the one appended here is the only one and
    // a reader can take exactly one line.
    return QJsonDocument(message.document).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace PushRequest
