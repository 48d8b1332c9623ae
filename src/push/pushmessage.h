#pragma once

#include "push/pushtarget.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// One message to a phone, as every kind of target gets it.
struct PushMessage
{
    enum class Kind {
        available, // watched cells became newly available
        failing,   // the watch has brought no reading for a long time
        recovered, // it brings readings again
        test,      // "Test senden", --push-test
    };
    Kind kind = Kind::available;
    QString title; // "iPhone Duo abholbar: N Treffer in M Stores", as the notification's summary
    QStringList lines; // as the notification's lines
    QUrl click;        // the shop's product page; empty: none
    // What a webhook posts and a command reads on its standard input: the members of one
    // `--watch --json` line (for the cells pushed), plus "summary" and "lines" (and "event":
    // "available", "failing", "recovered" or "test").
    QJsonObject document;

    // The message that "Test senden" and --push-test send to every target: a title, one line
    // saying it arrived, the product page to open.
    static PushMessage test(const QUrl &productPage);
};

// How a message goes to one target (pure): the request and body of a POST, or the stdin of a
// command.
namespace PushRequest {

struct Post
{
    QNetworkRequest request; // address, headers, no redirect followed, 10 s transfer timeout
    QByteArray body;
};

// ntfy: the lines as the body (text/plain; UTF-8), `Title`, `Priority` (4 for available, else
// 3), `Tags`, `Click`, `Actions: view, Im Shop öffnen, <url>`; non-ASCII header values encoded
// as RFC 2047 (`=?UTF-8?B?…?=`); `Authorization: Bearer <token>` or Basic.
// webhook: the document as compact JSON, `Content-Type: application/json`, Basic when given.
Post post(const PushTarget &target, const PushMessage &message);

// command: the document as compact JSON and a line feed.
QByteArray standardInput(const PushMessage &message);

} // namespace PushRequest
