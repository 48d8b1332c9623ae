/*
 * Puts the interface of a push receiver on a TestShop server, to which it hands the scripted
 * answers and from which it takes the recorded requests. The target addresses contain the port as
 * it is when they are asked for, so start() comes first.
 */
#include "support/pushserver.h"

#include <QHostAddress>
#include <QTcpServer>

PushServer::Answer PushServer::ok()
{
    return Answer::withStatus(200);
}

PushServer::Answer PushServer::status(int code)
{
    return Answer::withStatus(code);
}

PushServer::Answer PushServer::tooMany(int retryAfterSeconds)
{
    // tooMany(30) gives status 429 with "Retry-After: 30".
    return Answer::withStatus(429).header("Retry-After", QByteArray::number(retryAfterSeconds));
}

PushServer::Answer PushServer::redirect(const QByteArray &location, int code)
{
    return Answer::redirect(location, code);
}

PushServer::Answer PushServer::never()
{
    return Answer::silent();
}

PushServer::PushServer(QObject *parent) : QObject(parent)
{
    // Signal to signal: the index passes through unchanged and fits request().
    connect(&m_server, &TestShop::requestReceived, this, &PushServer::requestReceived);
}

PushServer::~PushServer() = default;

bool PushServer::start()
{
    return m_server.start();
}

quint16 PushServer::port() const
{
    return m_server.port();
}

QString PushServer::ntfyUrl(const QString &topic, const QString &token) const
{
    QString url = QStringLiteral("ntfy://127.0.0.1:%1/%2").arg(port()).arg(topic);
    if (!token.isEmpty())
        url += QStringLiteral("?token=") + token;
    return url;
}

QString PushServer::webhookUrl(const QString &path) const
{
    return QStringLiteral("json://127.0.0.1:%1/%2").arg(port()).arg(path);
}

QUrl PushServer::url(const QString &path) const
{
    return m_server.url(path);
}

void PushServer::enqueue(const Answer &answer)
{
    m_server.enqueue(answer);
}

void PushServer::enqueue(const QList<Answer> &answers)
{
    for (const Answer &answer : answers)
        m_server.enqueue(answer);
}

void PushServer::setDefault(const Answer &answer)
{
    m_server.setDefault(answer);
}

QList<PushServer::Request> PushServer::requests() const
{
    return m_server.requests();
}

PushServer::Request PushServer::request(int index) const
{
    return m_server.request(index);
}

int PushServer::requestCount() const
{
    return m_server.requestCount();
}

void PushServer::stop()
{
    m_server.stop();
}

quint16 PushServer::refusedPort()
{
    // Listening without a port number lets the system choose a free one; after close() this
    // process no longer listens there. 0 means that no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
