/*
 * Converts push targets between the text a user writes and the parts a delivery needs, and derives
 * the names and the id they go by. fromUrl() takes an address apart: the scheme decides the kind
 * and whether http or https is used, and the credentials and the ntfy token move out of the
 * address into fields of their own. spec() puts the parts together again, and id() hashes its
 * text. Any change in how spec() writes a target therefore changes its id, and what was recorded
 * under the old id no longer counts for it.
 */
#include "push/pushtarget.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QUrlQuery>

#include <algorithm>

namespace {

// How many characters of the path displayName() shows: two, but never the whole path.
QString shortened(const QString &path)
{
    // Half the length is the cap for short paths: "a" shows only the ellipsis, "abc" shows "a" and
    // "alerts" shows "al" before it.
    const qsizetype shown = std::min<qsizetype>(2, path.size() / 2);
    return path.left(shown) + u'…';
}

// A command's word as a shell would need it written, for spec() only (it is never run so).
QString quoted(const QString &word)
{
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=:,+@%");
    // An empty word must be quoted too, or it would vanish between the spaces that join the words.
    const bool bare = !word.isEmpty() && std::all_of(word.begin(), word.end(),
                                                     [](QChar c) { return plain.contains(c); });
    if (bare)
        return word;
    QString inner = word;
    // A single quote cannot stand inside single quotes in a shell, so it closes the string, adds
    // an escaped quote and opens the string again: it's becomes 'it'\''s'.
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

QString refused(const QString &why)
{
    return QStringLiteral("Kein Push-Ziel: ") + why;
}

} // namespace

std::variant<PushTarget, QString> PushTarget::fromUrl(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return refused(QStringLiteral("Die Adresse ist ungültig."));
    const QString scheme = url.scheme(); // QUrl keeps it in lower case
    PushTarget target;
    bool secure = false;
    if (scheme == u"ntfy" || scheme == u"ntfys") {
        target.kind = Kind::ntfy;
        secure = scheme == u"ntfys";
    } else if (scheme == u"json" || scheme == u"jsons") {
        target.kind = Kind::webhook;
        secure = scheme == u"jsons";
    } else {
        return refused(QStringLiteral("Nur ntfy://, ntfys://, json:// und jsons:// werden "
                                      "angenommen."));
    }
    if (url.host().isEmpty())
        return refused(QStringLiteral("Die Adresse nennt keinen Host."));
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/') && path.size() > 1)
        path.chop(1);
    if (target.kind == Kind::ntfy && (path.isEmpty() || path == u"/"))
        return refused(QStringLiteral("Die ntfy-Adresse nennt kein Thema."));
    // A fragment is not sent in an HTTP request, so it could have no effect on the receiver.
    if (!url.fragment().isEmpty())
        return refused(QStringLiteral("Die Adresse hat einen Anker (#)."));

    // Held decoded and encoded again by spec(): p%40ss in the address is p@ss here.
    target.user = url.userName(QUrl::FullyDecoded);
    target.password = url.password(QUrl::FullyDecoded);
    QUrl address;
    address.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    address.setHost(url.host());
    // port() is -1 when the address names none, and setPort() takes that as no port; displayName()
    // tests for the same value.
    address.setPort(url.port());
    // The path is still in its encoded form. The default DecodedMode would encode its percent
    // signs once more, making %2520 of %20.
    address.setPath(path, QUrl::StrictMode);
    QUrlQuery query(url);
    if (target.kind == Kind::ntfy) {
        // The token goes in a header; a query is never logged by a server the way a header is
        // not, but neither is it sent where a header suffices.
        target.token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        query.removeAllQueryItems(QStringLiteral("token"));
    }
    // Tested on the decoded values, where %0A has become a real line break, which would split a
    // header line that carried it.
    const auto control = [](const QString &part) {
        return std::any_of(part.begin(), part.end(), [](QChar c) { return c.unicode() < 0x20; });
    };
    if (control(target.user) || control(target.password) || control(target.token))
        return refused(QStringLiteral("Die Zugangsdaten enthalten Steuerzeichen."));
    if (!query.isEmpty())
        address.setQuery(query);
    if (!address.isValid())
        return refused(QStringLiteral("Die Adresse ist ungültig."));
    target.address = address;
    return target;
}

std::optional<PushTarget> PushTarget::fromCommand(const QStringList &programAndArguments)
{
    // The program must be named, but its arguments may be empty strings.
    if (programAndArguments.isEmpty() || programAndArguments.constFirst().isEmpty())
        return std::nullopt;
    PushTarget target;
    target.kind = Kind::command;
    target.command = programAndArguments;
    return target;
}

// The result holds the user, password and token in full, unlike displayName(), which leaves them
// out.
QString PushTarget::spec() const
{
    if (kind == Kind::command) {
        QStringList words;
        for (const QString &word : command)
            words.append(quoted(word));
        return words.join(u' ');
    }
    QUrl url = address;
    const bool secure = address.scheme() == u"https";
    if (kind == Kind::ntfy)
        url.setScheme(secure ? QStringLiteral("ntfys") : QStringLiteral("ntfy"));
    else
        url.setScheme(secure ? QStringLiteral("jsons") : QStringLiteral("json"));
    if (!user.isEmpty() || !password.isEmpty()) {
        url.setUserName(user, QUrl::DecodedMode);
        url.setPassword(password, QUrl::DecodedMode);
    }
    if (!token.isEmpty()) {
        // The query item is expected in encoded form, so a literal percent sign has to be escaped
        // first: the token a%41 goes in as a%2541 and fromUrl() reads a%41 again, not aA.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("token"),
                           QString::fromLatin1(QUrl::toPercentEncoding(token)));
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded);
}

QString PushTarget::displayName() const
{
    if (kind == Kind::command)
        return host();
    QString name = address.host();
    if (address.port() >= 0)
        name += u':' + QString::number(address.port());
    const QString path = address.path(QUrl::FullyDecoded).mid(1); // without the leading '/'
    if (!path.isEmpty())
        name += u'/' + shortened(path);
    return name;
}

QString PushTarget::kindName(Kind kind)
{
    switch (kind) {
    case Kind::ntfy:
        return QStringLiteral("ntfy");
    case Kind::webhook:
        return QStringLiteral("Webhook");
    case Kind::command:
        // Leaves the switch so that a command and a value outside the enum share the last return.
        break;
    }
    return QStringLiteral("Befehl");
}

QString PushTarget::host() const
{
    // The program's file name stands in for a host: /usr/sbin/sendmail gives sendmail.
    if (kind == Kind::command)
        return command.isEmpty() ? QString() : QFileInfo(command.constFirst()).fileName();
    return address.host();
}

QByteArray PushTarget::id() const
{
    // Sixteen hex digits are the first 8 bytes of the hash. A new password or token gives a new
    // id, while switching `failures` keeps it, as spec() does not contain that flag.
    return QCryptographicHash::hash(spec().toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
}
