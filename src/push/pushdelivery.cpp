#include "push/pushdelivery.h"

#include "service/diagnostics.h"
#include "service/httpdate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <optional>

// One line per attempt, by the target's shown name only (QT_LOGGING_RULES=abholscout.push=true).
Q_LOGGING_CATEGORY(lcPush, "abholscout.push", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Of a command's standard error, only the first line is needed: what comes past this is read
// and let go, so a chatty program costs no memory.
constexpr qsizetype stderrKeepBytes = 4096;
// The longest first line of stderr taken into a reason.
constexpr qsizetype reasonChars = 200;
// A Retry-After longer than this is held to it: a target that asks for days is still tried.
constexpr milliseconds retryAfterBound = std::chrono::hours(1);
// How long the end waits for a killed command to be gone.
constexpr int killWaitMs = 300;

struct Job
{
    quint64 ticket = 0;
    PushTarget target;
    QByteArray targetId;
    PushMessage message;
    int attempts = 0;
    Clock::time_point notBefore;
};

// How one attempt ended.
struct Outcome
{
    enum class Kind { delivered, retry, failed };
    Kind kind = Kind::failed;
    QString reason;
    std::optional<milliseconds> retryAfter;
};

// Retry-After: seconds, or an HTTP date.
std::optional<milliseconds> retryAfter(const QByteArray &value)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    if (ok)
        return seconds < 0
                   ? std::nullopt
                   : std::optional(milliseconds(
                         std::min<qlonglong>(seconds, retryAfterBound.count() / 1000) * 1000));
    const std::optional<QDateTime> at = HttpDate::parse(QString::fromLatin1(text));
    if (!at)
        return std::nullopt;
    const qint64 ms = QDateTime::currentDateTimeUtc().msecsTo(*at);
    return milliseconds(std::clamp<qint64>(ms, 0, retryAfterBound.count()));
}

// The first line of a command's standard error, as one plain line.
QString firstLine(const QByteArray &bytes)
{
    QString line = QString::fromUtf8(bytes.left(bytes.indexOf('\n'))).trimmed();
    std::replace_if(
        line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x20; }, u' ');
    if (line.size() > reasonChars)
        line = line.left(reasonChars) + u'…';
    return line;
}

Outcome httpOutcome(QNetworkReply &reply, bool timedOut)
{
    if (timedOut)
        return {Outcome::Kind::retry, QStringLiteral("Zeitüberschreitung"), std::nullopt};
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        const QString text = QStringLiteral("HTTP %1").arg(code);
        if (code >= 200 && code < 300)
            return {Outcome::Kind::delivered, {}, std::nullopt};
        if (code >= 300 && code < 400)
            return {Outcome::Kind::failed, QStringLiteral("Weiterleitung nicht gefolgt"),
                    std::nullopt};
        if (code == 429)
            return {Outcome::Kind::retry, text, retryAfter(reply.rawHeader("Retry-After"))};
        if (code >= 500)
            return {Outcome::Kind::retry, text, std::nullopt};
        return {Outcome::Kind::failed, text, std::nullopt};
    }
    switch (reply.error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer timeout
        return {Outcome::Kind::retry, QStringLiteral("Zeitüberschreitung"), std::nullopt};
    case QNetworkReply::SslHandshakeFailedError:
        return {Outcome::Kind::failed, QStringLiteral("Zertifikat ungültig"), std::nullopt};
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return {Outcome::Kind::failed, QStringLiteral("Protokollfehler"), std::nullopt};
    default:
        // Refused, reset, no such host, no network, a proxy's failure: tried again. Never
        // Qt's own text, which names the whole URL.
        return {Outcome::Kind::retry, QStringLiteral("keine Verbindung"), std::nullopt};
    }
}

} // namespace

// The thread of the deliveries. What waits is shared with the owner's thread under `lock`;
// everything an attempt uses (the network manager, the replies, the processes, the timers)
// is made on this thread in run() and ends there.
struct PushDelivery::Worker : QThread
{
    // One attempt under way, for one target.
    struct Attempt
    {
        Job job;
        quint64 serial = 0;
        QPointer<QNetworkReply> reply;
        QPointer<QProcess> process;
        QTimer *deadline = nullptr;
        bool timedOut = false;
        QByteArray standardError;
        QElapsedTimer clock;
    };

    Worker(PushDelivery &owner, Options options) : m_owner(owner), m_options(std::move(options))
    {
        m_options.queueBound = std::max(1, m_options.queueBound);
    }

    // --- shared, under `lock` ---
    QMutex lock;
    QWaitCondition idle;     // nothing waits, nothing runs
    std::deque<Job> waiting; // in ticket order
    int running = 0;
    bool stopping = false;
    bool wakePosted = false;
    quint64 lastTicket = 0;
    QObject *context = nullptr; // on this thread while it runs
    // Dropped messages whose results have not yet gone to the owner's thread.
    struct Drop
    {
        QByteArray targetId; // shares the key of targetNames
        quint64 ticket = 0;
        int attempts = 0;
    };
    std::vector<Drop> drops;
    bool dropsPosted = false;
    QHash<QByteArray, QString> targetNames; // displayName() by id, of the targets dropped to

    // --- the owner's thread only ---
    QHash<QByteArray, QString> failures;

    bool idleNow() const { return waiting.empty() && running == 0; }

    // Under `lock`: has pump() run soon on this thread.
    void wake()
    {
        if (!context || wakePosted || stopping)
            return;
        wakePosted = true;
        QMetaObject::invokeMethod(
            context,
            [this] {
                {
                    const QMutexLocker locker(&lock);
                    wakePosted = false;
                }
                pump();
            },
            Qt::QueuedConnection);
    }

    // Under `lock`: more waiting than the bound, the oldest goes.
    void keepBound()
    {
        while (waiting.size() > std::size_t(m_options.queueBound)) {
            const Job dropped = std::move(waiting.front());
            waiting.pop_front();
            const QString reason = QStringLiteral("verworfen");
            Diagnostics::sayOnce(
                QStringLiteral("push:") + QString::fromLatin1(dropped.targetId),
                QStringLiteral("Push an %1 fehlgeschlagen: %2").arg(dropped.target.host(), reason));
            // A flood may drop thousands before the owner's event loop turns: each waits as a
            // few bytes (the target's id and name are kept once), all of them in one call.
            auto name = targetNames.constFind(dropped.targetId);
            if (name == targetNames.cend())
                name = targetNames.insert(dropped.targetId, dropped.target.displayName());
            drops.push_back(Drop{name.key(), dropped.ticket, dropped.attempts});
            if (!dropsPosted) {
                dropsPosted = true;
                QMetaObject::invokeMethod(
                    &m_owner, [this] { reportDrops(); }, Qt::QueuedConnection);
            }
        }
    }

    // On the owner's thread: the results of the messages dropped meanwhile.
    void reportDrops()
    {
        std::vector<Drop> dropped;
        QHash<QByteArray, QString> names;
        {
            const QMutexLocker locker(&lock);
            dropped.swap(drops);
            dropsPosted = false;
            names = targetNames;
        }
        for (const Drop &drop : dropped) {
            Result result;
            result.targetId = drop.targetId;
            result.target = names.value(drop.targetId);
            result.ticket = drop.ticket;
            result.delivered = false;
            result.final = true;
            result.attempts = drop.attempts;
            result.reason = QStringLiteral("verworfen");
            failures.insert(result.targetId, result.reason);
            Q_EMIT m_owner.finished(result);
        }
    }

    // From any thread: the result goes to the owner's thread.
    void report(const Result &result)
    {
        QMetaObject::invokeMethod(
            &m_owner,
            [this, result] {
                if (result.delivered)
                    failures.remove(result.targetId);
                else
                    failures.insert(result.targetId, result.reason);
                Q_EMIT m_owner.finished(result);
            },
            Qt::QueuedConnection);
    }

    // The end of a message that did not arrive.
    void fail(const Job &job, const QString &reason)
    {
        Diagnostics::sayOnce(
            QStringLiteral("push:") + QString::fromLatin1(job.targetId),
            QStringLiteral("Push an %1 fehlgeschlagen: %2").arg(job.target.host(), reason));
        report(resultOf(job, false, true, reason));
    }

    static Result resultOf(const Job &job, bool delivered, bool final, const QString &reason)
    {
        Result result;
        result.targetId = job.targetId;
        result.target = job.target.displayName();
        result.ticket = job.ticket;
        result.delivered = delivered;
        result.final = final;
        result.attempts = job.attempts;
        result.reason = reason;
        return result;
    }

    void run() override
    {
        QNetworkAccessManager network;
        network.setAutoDeleteReplies(false);
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QObject here;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &here, [this] { pump(); });
        m_network = &network;
        m_timer = &timer;
        m_context = &here;
        {
            const QMutexLocker locker(&lock);
            context = &here;
        }
        pump();
        exec();
        {
            const QMutexLocker locker(&lock);
            context = nullptr;
        }
        // Aborted without a word: the owner is going away.
        for (auto &[id, attempt] : m_attempts) {
            if (attempt->reply) {
                attempt->reply->disconnect();
                attempt->reply->abort();
                delete attempt->reply;
            }
            if (attempt->process) {
                attempt->process->disconnect();
                attempt->process->kill();
                attempt->process->waitForFinished(killWaitMs);
                delete attempt->process;
            }
            delete attempt->deadline;
        }
        m_attempts.clear();
        m_network = nullptr;
        m_timer = nullptr;
        m_context = nullptr;
    }

    // On this thread: starts every message whose time has come while its target is free, and
    // sets the timer for the next one.
    void pump()
    {
        std::vector<Job> starting;
        std::optional<Clock::time_point> next;
        const Clock::time_point now = Clock::now();
        {
            const QMutexLocker locker(&lock);
            if (stopping)
                return;
            QList<QByteArray> busy;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (m_attempts.contains(it->targetId) || busy.contains(it->targetId)) {
                    ++it;
                } else if (it->notBefore > now) {
                    next = next ? std::min(*next, it->notBefore) : it->notBefore;
                    ++it;
                } else {
                    busy.append(it->targetId);
                    starting.push_back(std::move(*it));
                    it = waiting.erase(it);
                    ++running;
                }
            }
        }
        for (Job &job : starting)
            begin(std::move(job));
        if (next) {
            const auto wait = std::chrono::ceil<milliseconds>(*next - now);
            m_timer->start(std::max<milliseconds>(wait, milliseconds(0)));
        } else {
            m_timer->stop();
        }
    }

    // The attempt under way for the target `id`, when it is still the one numbered `serial`
    // (a signal of an attempt that ended meanwhile finds nothing).
    Attempt *current(const QByteArray &id, quint64 serial)
    {
        const auto found = m_attempts.find(id);
        if (found == m_attempts.end() || found->second->serial != serial)
            return nullptr;
        return found->second.get();
    }

    void begin(Job job)
    {
        ++job.attempts;
        const QByteArray id = job.targetId;
        const quint64 serial = ++m_serial;
        auto made = std::make_unique<Attempt>();
        Attempt &a = *made;
        a.job = std::move(job);
        a.serial = serial;
        a.clock.start();
        m_attempts[id] = std::move(made);

        a.deadline = new QTimer;
        a.deadline->setSingleShot(true);
        a.deadline->setTimerType(Qt::PreciseTimer);
        QObject::connect(a.deadline, &QTimer::timeout, a.deadline, [this, id, serial] {
            Attempt *late = current(id, serial);
            if (!late)
                return;
            late->timedOut = true;
            // abort() may emit finished() at once, which ends the attempt: `late` is not
            // touched after it.
            if (late->reply) {
                late->reply->abort();
                return;
            }
            if (late->process)
                late->process->kill(); // finished() follows
        });
        // Neither start ends the attempt before it returns: what they report comes later,
        // through the event loop.
        if (a.job.target.kind == PushTarget::Kind::command)
            startCommand(a, id, serial);
        else
            startPost(a, id, serial);
        a.deadline->start(m_options.attemptTimeout);
    }

    void startPost(Attempt &a, const QByteArray &id, quint64 serial)
    {
        PushRequest::Post post = PushRequest::post(a.job.target, a.job.message);
        post.request.setTransferTimeout(int(m_options.attemptTimeout.count()));
        QNetworkReply *reply = m_network->post(post.request, post.body);
        a.reply = reply;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, id, serial, reply] {
            reply->disconnect();
            reply->deleteLater();
            if (Attempt *done = current(id, serial))
                end(id, httpOutcome(*reply, done->timedOut));
        });
    }

    void startCommand(Attempt &a, const QByteArray &id, quint64 serial)
    {
        auto *process = new QProcess;
        a.process = process;
        process->setProgram(a.job.target.command.constFirst());
        process->setArguments(a.job.target.command.mid(1));
        process->setStandardOutputFile(QProcess::nullDevice());
        const auto takeStandardError = [process](Attempt &reading) {
            const QByteArray bytes = process->readAllStandardError();
            const qsizetype room = stderrKeepBytes - reading.standardError.size();
            if (room > 0)
                reading.standardError += bytes.left(room);
        };
        QObject::connect(process, &QProcess::readyReadStandardError, process,
                         [this, id, serial, takeStandardError] {
                             if (Attempt *reading = current(id, serial))
                                 takeStandardError(*reading);
                         });
        QObject::connect(
            process, &QProcess::finished, process,
            [this, id, serial, process, takeStandardError](int code, QProcess::ExitStatus status) {
                process->disconnect();
                process->deleteLater();
                Attempt *done = current(id, serial);
                if (!done)
                    return;
                takeStandardError(*done);
                if (done->timedOut) {
                    end(id, {Outcome::Kind::retry, QStringLiteral("Zeitüberschreitung"), {}});
                } else if (status == QProcess::CrashExit) {
                    end(id, {Outcome::Kind::retry, QStringLiteral("abgestürzt"), {}});
                } else if (code == 0) {
                    end(id, {Outcome::Kind::delivered, {}, {}});
                } else {
                    const QString line = firstLine(done->standardError);
                    QString reason = QStringLiteral("Status %1").arg(code);
                    if (!line.isEmpty())
                        reason += QStringLiteral(": ") + line;
                    end(id, {Outcome::Kind::retry, reason, {}});
                }
            });
        QObject::connect(
            process, &QProcess::errorOccurred, process,
            [this, id, serial, process](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return; // the others end in finished()
                process->disconnect();
                process->deleteLater();
                // Perhaps still inside start(): ended from the event loop.
                QTimer::singleShot(0, m_context, [this, id, serial] {
                    if (current(id, serial))
                        end(id, {Outcome::Kind::failed, QStringLiteral("nicht gestartet"), {}});
                });
            });
        process->start(QIODevice::ReadWrite);
        if (process->state() != QProcess::NotRunning) {
            process->write(PushRequest::standardInput(a.job.message));
            process->closeWriteChannel();
        }
    }

    // On this thread: the attempt for `id` ended so; the message is delivered, waits for its
    // next try, or is given up.
    void end(const QByteArray &id, const Outcome &outcome)
    {
        const auto found = m_attempts.find(id);
        if (found == m_attempts.end())
            return;
        std::unique_ptr<Attempt> attempt = std::move(found->second);
        m_attempts.erase(found);
        attempt->deadline->stop();
        attempt->deadline->deleteLater();
        Job job = std::move(attempt->job);
        qCDebug(lcPush).noquote() << QStringLiteral("%1 ticket %2 attempt %3: %4, %5 ms")
                                         .arg(job.target.displayName())
                                         .arg(job.ticket)
                                         .arg(job.attempts)
                                         .arg(outcome.kind == Outcome::Kind::delivered
                                                  ? QStringLiteral("delivered")
                                                  : outcome.reason)
                                         .arg(attempt->clock.elapsed());

        const std::size_t tries = std::size_t(job.attempts);
        if (outcome.kind == Outcome::Kind::delivered) {
            report(resultOf(job, true, true, {}));
        } else if (outcome.kind == Outcome::Kind::retry && tries <= m_options.retryDelays.size()) {
            milliseconds delay = m_options.retryDelays.at(tries - 1);
            if (outcome.retryAfter && *outcome.retryAfter > delay)
                delay = std::min(*outcome.retryAfter, retryAfterBound);
            report(resultOf(job, false, false, outcome.reason));
            job.notBefore = Clock::now() + delay;
            const QMutexLocker locker(&lock);
            const auto at = std::upper_bound(
                waiting.begin(), waiting.end(), job.ticket,
                [](quint64 ticket, const Job &other) { return ticket < other.ticket; });
            waiting.insert(at, std::move(job));
            keepBound();
        } else {
            fail(job, outcome.reason);
        }
        {
            const QMutexLocker locker(&lock);
            --running;
            if (idleNow())
                idle.wakeAll();
        }
        pump();
    }

    PushDelivery &m_owner;
    Options m_options;
    // This thread's, while run() runs.
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    QObject *m_context = nullptr;
    std::map<QByteArray, std::unique_ptr<Attempt>> m_attempts; // by target id
    quint64 m_serial = 0;
};

PushDelivery::PushDelivery(QObject *parent) : PushDelivery(Options{}, parent) {}

PushDelivery::PushDelivery(Options options, QObject *parent)
    : QObject(parent), m_worker(std::make_unique<Worker>(*this, std::move(options)))
{
    m_worker->setObjectName(QStringLiteral("push"));
    m_worker->start();
}

PushDelivery::~PushDelivery()
{
    {
        const QMutexLocker locker(&m_worker->lock);
        m_worker->stopping = true;
        m_worker->waiting.clear();
        m_worker->idle.wakeAll();
    }
    m_worker->quit();
    m_worker->wait();
}

quint64 PushDelivery::send(const PushTarget &target, const PushMessage &message)
{
    Worker &worker = *m_worker;
    const QMutexLocker locker(&worker.lock);
    Job job;
    job.ticket = ++worker.lastTicket;
    job.target = target;
    job.targetId = target.id();
    job.message = message;
    job.notBefore = Clock::now();
    const quint64 ticket = job.ticket;
    worker.waiting.push_back(std::move(job));
    worker.keepBound();
    worker.wake();
    return ticket;
}

bool PushDelivery::finish(int ms)
{
    const QDeadlineTimer deadline(ms);
    bool done = false;
    {
        const QMutexLocker locker(&m_worker->lock);
        while (!(done = m_worker->idleNow())) {
            if (!m_worker->idle.wait(&m_worker->lock, deadline))
                break;
        }
        done = m_worker->idleNow();
    }
    // The results of what ended are this object's posted calls: given now, so lastFailure()
    // and the finished() signals are up to date when this returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return done;
}

QString PushDelivery::lastFailure(const QByteArray &targetId) const
{
    return m_worker->failures.value(targetId);
}
