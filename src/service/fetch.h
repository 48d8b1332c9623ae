#pragma once

#include "model/batch.h"
#include "model/instant.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// One running query of the shop's fulfilment endpoint for one location. It always ends in
// exactly one `finished` signal with a Batch, unless it is destroyed first (destruction aborts
// the request silently). The request starts on construction; `clock` stamps the readings of
// the answer with the instant it was processed.
class Fetch : public QObject
{
    Q_OBJECT
public:
    Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
          QObject *parent = nullptr, Clock clock = Instants::systemClock());
    ~Fetch() override;

    const QString &location() const { return m_location; }
    bool isFinished() const { return m_finished; }

    // Cancels the request; `finished` is emitted at once with an empty Batch.
    void abort();

Q_SIGNALS:
    void finished(const Batch &batch);

private:
    void complete();
    void end(const Batch &batch);

    QString m_location;
    Clock m_clock;
    QPointer<QNetworkReply> m_reply;
    bool m_finished = false;
};

namespace StoreAPI {

inline constexpr int transferTimeoutMs = 6000;

// The address of the query for one location: base + path + the 12 query items.
QUrl requestUrl(const QUrl &shop, const QString &location);
QNetworkRequest request(const QUrl &shop, const QString &location);

// Starts a query; the Fetch belongs to `parent`.
Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock = Instants::systemClock());

} // namespace StoreAPI
