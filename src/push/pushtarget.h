#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

// One place that pushes go to, as the user wrote it: an ntfy topic (`ntfy://host[:port]/topic`,
// `ntfys://host/topic`, with `user:password@` or `?token=` for access), a webhook
// (`json://host[:port]/path`, `jsons://host/path`) or a command (a program and its arguments,
// started without a shell). Everything but the kind may be secret: a topic name is as good as a
// password, so only displayName() and host() are ever shown, printed or logged.
struct PushTarget
{
    enum class Kind { ntfy, webhook, command };

    Kind kind = Kind::ntfy;
    // ntfy, webhook: the http or https address that is posted to, without user info; an ntfy
    // address also without the `token` query item (a webhook's query is its receiver's own,
    // posted to as written).
    QUrl address;
    QString user;        // from `user:password@`; empty: none
    QString password;    // from `user:password@`
    QString token;       // ntfy: from `?token=`, sent as `Authorization: Bearer`; empty: none
    QStringList command; // command: the program (first) and its arguments
    // Also pushed: once when the watch has brought no reading for a long time, and once when it
    // brings one again.
    bool failures = false;

    // The target of a URL in one of the forms above; else why not, in German, one line
    // without the URL's secret parts (for a usage error and the window's field).
    static std::variant<PushTarget, QString> fromUrl(const QString &url);
    // A command target; an empty list or an empty program is no target.
    static std::optional<PushTarget> fromCommand(const QStringList &programAndArguments);

    // What the user wrote (the URL with its secrets, or the command line): kept in the
    // settings, never shown.
    QString spec() const;
    // For lists and lines: host and port and the path shortened to its first characters
    // ("ntfy.example.org/ab…"), or the program's file name; never a password, token or a
    // whole topic.
    QString displayName() const;
    // The kind as lists name it: "ntfy", "Webhook" or "Befehl".
    static QString kindName(Kind kind);
    // For the failure line: the host alone, or the program's file name.
    QString host() const;
    // A stable id without the secret (a hash of spec(), hex): what the shared record of pushed
    // cells keys its entries by.
    QByteArray id() const;

    friend bool operator==(const PushTarget &, const PushTarget &) = default;
};
