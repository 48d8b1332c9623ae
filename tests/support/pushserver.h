#pragma once

#include "support/testshop.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// A loopback receiver of pushes for tests: an HTTP/1.1 server on 127.0.0.1 (a free port) that
// stands for an ntfy server or a webhook. It records every request (method, path, headers,
// body) and answers each with the next scripted Answer in order, then with the default (a bare
// 200). Built on the loopback shop's server, so an Answer can be anything that one can:
// a status with headers, a 429 with Retry-After, a 302, or never answering at all.
class PushServer : public QObject
{
    Q_OBJECT
public:
    using Answer = TestShop::Answer;
    using Request = TestShop::Request;

    // Answers in the forms a push receiver gives.
    static Answer ok();                           // 200, empty body
    static Answer status(int code);               // e.g. 401, 500
    static Answer tooMany(int retryAfterSeconds); // 429 with Retry-After
    static Answer redirect(const QByteArray &location, int code = 302);
    static Answer never(); // reads the request and stays silent

    explicit PushServer(QObject *parent = nullptr);
    ~PushServer() override;

    // Listens on 127.0.0.1; false when no port could be had.
    bool start();
    quint16 port() const;
    QString host() const { return QStringLiteral("127.0.0.1"); }

    // The target URLs of this server as the user writes them: "ntfy://127.0.0.1:PORT/<topic>"
    // (with "?token=<token>" when given) and "json://127.0.0.1:PORT/<path>".
    QString ntfyUrl(const QString &topic, const QString &token = {}) const;
    QString webhookUrl(const QString &path) const;
    // The plain http address of `path` here.
    QUrl url(const QString &path) const;

    // Answers for the next requests, one each, in order.
    void enqueue(const Answer &answer);
    void enqueue(const QList<Answer> &answers);
    // What a request gets when nothing is queued.
    void setDefault(const Answer &answer);

    QList<Request> requests() const;
    Request request(int index) const;
    int requestCount() const;
    // ms since start() at which request `index` was complete.
    qint64 arrivedMs(int index) const { return request(index).arrivedMs; }

    // Closes every connection and stops listening.
    void stop();

    // A port on 127.0.0.1 that refuses connections (it was free a moment ago): a dead target.
    static quint16 refusedPort();

Q_SIGNALS:
    // Each request, once it has fully arrived (before it is answered).
    void requestReceived(int index);

private:
    TestShop m_server;
};
