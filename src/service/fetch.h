#pragma once

#include "model/batch.h"
#include "model/instant.h"
#include "service/boundedget.h"
#include "service/shopprotocol.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

// One line per query (location, status, bytes, redirects, time, reason); off by default, on with
// QT_LOGGING_RULES="abholscout.shop=true".
Q_DECLARE_LOGGING_CATEGORY(lcShop)

class QNetworkAccessManager;
template<typename T> class QFutureWatcher;

namespace StoreAPI {

// Whether the shop's request to send nothing before `notBefore` holds at `now`: until then, but
// not when it ends more than Http::maxWaitSeconds ahead (the clock has been set back since).
inline bool waitHolds(Instant notBefore, Instant now)
{
    return now < notBefore && (notBefore - now).count() <= Http::maxWaitSeconds;
}

} // namespace StoreAPI

// What bounds one query besides the fixed no-progress time-out; tests shorten the deadline.
using FetchLimits = Http::Limits;

// One running query of a shop (today's, unless another protocol is given) for one location: a
// BoundedGet of the protocol's request, whose answer the protocol interprets. It always ends in
// exactly one `finished` signal with a Batch, on the thread that made it, unless it is
// destroyed first (destruction ends the request silently). The request starts on
// construction; `clock` stamps the readings of the answer with the instant it arrived. An
// answer whose body was read is interpreted (parsed) on a worker thread, one per network
// manager; only the Batch comes back.
class Fetch : public QObject
{
    Q_OBJECT
public:
    Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
          Clock clock = Instants::systemClock(), FetchLimits limits = {},
          QObject *parent = nullptr);
    Fetch(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol,
          const QUrl &shop, const QString &location, Clock clock = Instants::systemClock(),
          FetchLimits limits = {}, QObject *parent = nullptr);
    ~Fetch() override;

    const QString &location() const { return m_location; }
    bool isFinished() const { return m_finished; }
    // The whole answer is in and being parsed on the worker thread.
    bool isParsing() const { return m_parse != nullptr; }

    // Cancels the request; `finished` is emitted at once with a Batch without readings.
    void abort();

Q_SIGNALS:
    void finished(const Batch &batch);

private:
    void interpret(const Http::Answer &answer);
    void stop();
    void fail(const QueryFailure &failure);
    void end(const Batch &batch);

    QNetworkAccessManager &m_network;
    std::shared_ptr<const ShopProtocol> m_protocol;
    QString m_location;
    BoundedGet *m_get; // ours
    QFutureWatcher<Batch> *m_parse = nullptr;
    bool m_finished = false;
};

namespace StoreAPI {

// Starts a query; the Fetch belongs to `parent`.
Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock = Instants::systemClock(), FetchLimits limits = {});
Fetch *fetch(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol,
             const QUrl &shop, const QString &location, QObject *parent,
             Clock clock = Instants::systemClock(), FetchLimits limits = {});

} // namespace StoreAPI
