/*
 * Carries a shop query from its request to a Batch. The constructor starts a BoundedGet, whose
 * answer goes to interpret(): one whose body was not read is settled on the spot, the rest go to a
 * worker thread that hangs on the network manager. Failure, cancellation and both kinds of answer
 * meet in end(), which marks the query finished, logs it and emits the signal.
 */
#include "service/fetch.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

Q_LOGGING_CATEGORY(lcShop, "abholscout.shop", QtWarningMsg)

namespace {

// A failure with key k, text t and detail d reads "k (t): d", and without a detail "k (t)".
QString logReason(const Batch &batch)
{
    if (!batch.failure)
        return QStringLiteral("ok");
    return batch.failure.key() + QStringLiteral(" (") + batch.failure.text() + u')' +
           (batch.failure.detail.isEmpty() ? QString()
                                           : QStringLiteral(": ") + batch.failure.detail);
}

} // namespace

// The one worker thread that interprets the answers of the queries over one network manager.
// One is enough (an answer takes a few milliseconds) and it stays for the manager's lifetime:
// each new thread would keep memory of its own in the allocator.
class AnswerWorker : public QObject
{
    Q_OBJECT
public:
    // The worker is a direct child of the manager, so it is found again without a registry and
    // destroyed with it. Call this on the manager's thread, where a new child has to be made.
    static QThreadPool &of(QNetworkAccessManager &network)
    {
        auto *worker = network.findChild<AnswerWorker *>(QString(), Qt::FindDirectChildrenOnly);
        return (worker ? worker : new AnswerWorker(network))->m_pool;
    }

private:
    explicit AnswerWorker(QNetworkAccessManager &network) : QObject(&network)
    {
        m_pool.setMaxThreadCount(1);
        // A negative time-out keeps the idle thread; by default the pool would end it after 30
        // seconds.
        m_pool.setExpiryTimeout(-1);
    }

    QThreadPool m_pool; // its destruction waits for an interpretation still running
};

namespace StoreAPI {

Fetch *fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location,
             QObject *parent, Clock clock, FetchLimits limits)
{
    return new Fetch(network, shop, location, std::move(clock), limits, parent);
}

Fetch *fetch(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol,
             const QUrl &shop, const QString &location, QObject *parent, Clock clock,
             FetchLimits limits)
{
    return new Fetch(network, std::move(protocol), shop, location, std::move(clock), limits,
                     parent);
}

} // namespace StoreAPI

Fetch::Fetch(QNetworkAccessManager &network, const QUrl &shop, const QString &location, Clock clock,
             FetchLimits limits, QObject *parent)
    : Fetch(network, ShopProtocol::standard(), shop, location, std::move(clock), limits, parent)
{
}

Fetch::Fetch(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol,
             const QUrl &shop, const QString &location, Clock clock, FetchLimits limits,
             QObject *parent)
    : QObject(parent), m_network(network), m_protocol(std::move(protocol)), m_location(location)
{
    // The filter borrows the protocol: the destructor stops the GET before m_protocol is released.
    const ShopProtocol *reader = m_protocol.get();
    m_get = new BoundedGet(
        network, m_protocol->request(shop, location),
        [reader](const Http::Head &head) { return reader->readsBody(head); }, std::move(clock),
        limits, this);
    connect(m_get, &BoundedGet::failed, this, &Fetch::fail);
    connect(m_get, &BoundedGet::answered, this, &Fetch::interpret);
    m_get->start();
}

Fetch::~Fetch()
{
    stop();
}

void Fetch::abort()
{
    if (m_finished)
        return;
    stop();
    // After stop(), neither the GET nor a running interpretation can deliver a second outcome.
    fail(m_get->failure(QueryFailure::Kind::cancelled));
}

void Fetch::interpret(const Http::Answer &answer)
{
    if (!m_protocol->readsBody(answer.head))
        return end(m_protocol->interpret(answer));
    m_parse = new QFutureWatcher<Batch>(this);
    // Connected before setFuture(), so that a quick result is not missed. The watcher is still
    // emitting here, hence deleteLater(), and m_parse is cleared before end() so that isParsing()
    // is false when `finished` goes out.
    connect(m_parse, &QFutureWatcherBase::finished, this, [this] {
        const Batch batch = m_parse->result();
        m_parse->deleteLater();
        m_parse = nullptr;
        end(batch);
    });
    // The task holds its own share of the protocol and a copy of the answer; it uses nothing of
    // this Fetch and may outlive it.
    m_parse->setFuture(
        QtConcurrent::run(&AnswerWorker::of(m_network),
                          [protocol = m_protocol, answer] { return protocol->interpret(answer); }));
}

void Fetch::stop()
{
    m_get->stop();
    // An interpretation that is still running finishes on the worker; its result goes with the
    // watcher.
    delete std::exchange(m_parse, nullptr);
}

void Fetch::fail(const QueryFailure &failure)
{
    end(Batch{{}, false, std::nullopt, failure});
}

void Fetch::end(const Batch &batch)
{
    // Set before the signal, so that a slot calling abort() returns at once instead of ending the
    // query twice.
    m_finished = true;
    qCDebug(lcShop).noquote() << QStringLiteral("location %1 status %2 bytes %3 redirects %4 "
                                                "time %5 ms reason %6")
                                     .arg(m_location)
                                     .arg(m_get->status())
                                     .arg(m_get->totalBytes())
                                     .arg(m_get->redirects())
                                     .arg(m_get->elapsedMs())
                                     .arg(logReason(batch));
    Q_EMIT finished(batch);
}

#include "fetch.moc"
