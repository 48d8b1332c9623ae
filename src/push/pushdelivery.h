#pragma once

#include "push/pushmessage.h"
#include "push/pushtarget.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

// Where the pushes go out: a thread of its own with its own QNetworkAccessManager (never the
// shop's), so that neither a refresh nor the window ever waits for a push. Each message goes to
// its target in at most `attemptTimeout` per attempt (a command is killed then); a timeout, a
// failed connection, a 429 (its Retry-After respected when longer), a 5xx or a command's
// non-zero exit is tried again after each of `retryDelays`, then dropped; any other answer ends
// it (2xx: delivered; 401, 404 …: failed at once). An https target is verified like the shop
// (errors are never ignored); a redirect is not followed. The queue holds at most `queueBound`
// messages (those waiting for their next try included): one more drops the oldest waiting
// one. A target's first message in the process that fails for good (no try left, refused at
// once, dropped) is said once on stderr: "Push an <host> fehlgeschlagen: <reason>".
class PushDelivery : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds attemptTimeout{10'000};
        std::vector<std::chrono::milliseconds> retryDelays{
            std::chrono::seconds(10), std::chrono::minutes(1), std::chrono::minutes(5)};
        int queueBound = 200;
    };

    // How one message to one target ended (or one attempt of it, with `final` false).
    struct Result
    {
        QByteArray targetId; // PushTarget::id()
        QString target;      // PushTarget::displayName()
        quint64 ticket = 0;  // as send() returned it
        bool delivered = false;
        bool final = true; // no further attempt follows
        int attempts = 0;
        // Why not, in German, without secrets: "HTTP 401", "Zeitüberschreitung", "keine
        // Verbindung", "Zertifikat ungültig", "Weiterleitung nicht gefolgt", "Status 3: <first
        // line of stderr>", "abgestürzt", "nicht gestartet", "verworfen" (queue full) …; empty
        // when delivered.
        QString reason;
    };

    explicit PushDelivery(QObject *parent = nullptr);
    PushDelivery(Options options, QObject *parent = nullptr);
    // Drops what waits, aborts what runs, ends the thread (bounded: at most about a second).
    ~PushDelivery() override;

    // Queues the message for the target and returns at once with its ticket; never blocks.
    quint64 send(const PushTarget &target, const PushMessage &message);

    // Waits at most `ms` for the queue to empty, for a process that ends (`--push-test`,
    // `--watch`'s end). True when nothing is left.
    bool finish(int ms);

    // The reason of the latest attempt to the target (PushTarget::id()) that failed, while no
    // later one has been delivered; empty when none failed in this process. On the thread that
    // made the delivery.
    QString lastFailure(const QByteArray &targetId) const;

Q_SIGNALS:
    // On the thread that made the delivery, for every attempt's end.
    void finished(const PushDelivery::Result &result);

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
