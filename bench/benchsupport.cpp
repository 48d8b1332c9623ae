/*
 * Prints benchmark figures, reads process and thread usage from the kernel, builds test answers
 * and readings, and runs a test shop for the benchmarks. Results go to stdout, while fail() writes
 * to stderr and ends the process, so a helper that calls it returns only usable data. The /proc
 * readers report trouble with -1 or by leaving a thread out. The answers are built from the same
 * store and variant lists as the readings. StallProbe and ShopThread keep state between calls: the
 * probe measures from start() to stop(), and the shop is touched only through blocking calls into
 * its own thread.
 */
#include "benchsupport.h"

#include <QEventLoop>

#include <QElapsedTimer>

#include <QCoreApplication>

#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/storeapi.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace Bench {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4, middle is 2,
    // and the result is (2 + 3) / 2 = 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void figure(const char *id, double value, const char *unit, const QString &label)
{
    // %.6g keeps six significant digits, so 1234567 is printed as 1.23457e+06. Choose a unit that
    // leaves the interesting digits within six.
    std::printf("figure\t%s\t%.6g\t%s\t%s\n", id, value, unit, label.toUtf8().constData());
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("# %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void fail(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", text.toUtf8().constData());
    // exit() does not unwind the stack: local objects of the callers, such as a ShopThread, are
    // not destroyed.
    std::exit(1);
}

void requireLiveClock()
{
    if (!Launch::isLive(ReferenceClock::now()))
        fail(QStringLiteral("the clock is before the launch date: no refresh runs and the matrix "
                            "shows no cells"));
}

namespace {

// A "kB" line of /proc/self/status.
qint64 statusKb(const QByteArray &field)
{
    // Files under /proc report a size of 0: read them whole, not up to atEnd().
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The field name must include its colon. From "VmRSS:   1234 kB" the rest is trimmed to
        // "1234 kB", and the part before the blank gives 1234.
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

qint64 rssKb()
{
    return statusKb("VmRSS:");
}

qint64 peakRssKb()
{
    return statusKb("VmHWM:");
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QHash<QString, qint64> threadCpuNs()
{
    QHash<QString, qint64> result;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        // A thread may end between the listing and this point; it is then left out.
        if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        const qint64 ns = schedstat.readAll().split(' ').value(0).toLongLong();
        // The thread id in the key keeps threads of the same name apart.
        result.insert(tid + u' ' + QString::fromUtf8(comm.readAll().trimmed()), ns);
    }
    return result;
}

double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks: count the fields after its ")".
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skips the ")" and the blank after it, so index 0 is the third field of the line.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22 of the whole line (starttime) is field 20 after the name, 0-based index 19.
    bool ok = false;
    const double startTicks = fields.value(19).toDouble(&ok);
    if (!ok)
        return -1;
    // The start time counts from boot on the boot-time clock, in clock ticks.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const double nowMs = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    // With 100 ticks per second, a start at tick 12345 is 123450 ms after boot; at 123700 ms the
    // result is 250.
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path);
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        fail(path + QStringLiteral(" is empty"));
    return bytes;
}

QByteArray realisticFixture()
{
    return readFile(Fixtures::path(QStringLiteral("realistic-answer.json")));
}

QByteArray realisticAnswerFor(const QByteArray &fixture, const Store &store)
{
    QJsonObject document = QJsonDocument::fromJson(fixture).object();
    QJsonObject body = document.value(QLatin1String("body")).toObject();
    QJsonObject content = body.value(QLatin1String("content")).toObject();
    QJsonObject message = content.value(QLatin1String("pickupMessage")).toObject();
    QJsonArray stores = message.value(QLatin1String("stores")).toArray();
    // Missing or mistyped members on the way down read as empty objects, so a fixture of another
    // shape, or one that is not JSON, also ends here.
    if (stores.isEmpty())
        fail(QStringLiteral("the realistic fixture lists no stores"));

    // Both names are normalized, so a leading "Apple " in the fixture does not prevent a match.
    const QString wanted = StoreAPI::normalized(store.name.toString());
    for (const QJsonValue &entry : std::as_const(stores)) {
        const QString name = entry.toObject().value(QLatin1String("storeName")).toString();
        if (StoreAPI::normalized(name) == wanted)
            return fixture; // the location's own store is in the answer already
    }
    // The JSON values are copies, so the renamed entry has to be put back level by level, from the
    // innermost outwards. Leaving out one insert would lose the change.
    QJsonObject first = stores.at(0).toObject();
    first.insert(QStringLiteral("storeName"), QStringLiteral("Apple ") + store.name.toString());
    stores.replace(0, first);
    message.insert(QStringLiteral("stores"), stores);
    content.insert(QStringLiteral("pickupMessage"), message);
    body.insert(QStringLiteral("content"), content);
    document.insert(QStringLiteral("body"), body);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QHash<QString, QByteArray> realisticAnswers(const QByteArray &fixture)
{
    QHash<QString, QByteArray> answers;
    for (const Store &store : Store::all())
        answers.insert(store.zip.toString(), realisticAnswerFor(fixture, store));
    return answers;
}

QByteArray completeAnswer()
{
    QJsonArray stores;
    const auto &variants = Variant::all();
    int position = 0;
    for (const Store &store : Store::all()) {
        QJsonObject parts;
        for (const Variant &variant : variants) {
            // The position runs on across stores, so the pattern shifts: with eight variants the
            // first store has 0, 3 and 6 available, the second 1, 4 and 7.
            const bool available = position++ % 3 == 0;
            parts.insert(variant.id,
                         QJsonObject{{QStringLiteral("pickupDisplay"),
                                      available ? QStringLiteral("available")
                                                : QStringLiteral("unavailable")},
                                     {QStringLiteral("pickupSearchQuote"),
                                      available ? QStringLiteral("Heute <b>abholbar</b>")
                                                : QStringLiteral("Derzeit nicht verfügbar")}});
        }
        stores.append(QJsonObject{
            {QStringLiteral("storeName"), QStringLiteral("Apple ") + store.name.toString()},
            {QStringLiteral("partsAvailability"), parts}});
    }
    const QJsonObject document{
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("pickupMessage"),
                                   QJsonObject{{QStringLiteral("stores"), stores}}}}}}}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

QByteArray paddedTo(const QByteArray &answer, qsizetype bytes)
{
    const QByteArray one = '"' + QByteArray(1022, 'x') + "\",";
    QByteArray padding = "{\"padding\":[";
    // Each string takes 1025 bytes with quotes and comma. With an answer of 100 bytes and a target
    // of 3000, two strings fit and the result has 2162 bytes; a third would pass the target.
    while (padding.size() + one.size() + answer.size() < bytes)
        padding += one;
    padding.chop(1); // the last comma
    padding += "],";
    // The padding brings its own opening brace, so the one of the answer is dropped.
    return padding + answer.mid(1);
}

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(5);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        const qint64 now = m_clock.nsecsElapsed();
        // The gap includes the timer's own interval: timeouts at 5, 10 and 42 ms give a worst gap
        // of 32 ms, and an undisturbed loop shows about 5 ms, not 0.
        m_worstNs = std::max(m_worstNs, now - m_lastNs);
        m_lastNs = now;
        ++m_timeouts;
    });
}

void StallProbe::start()
{
    m_worstNs = 0;
    m_timeouts = 0;
    m_clock.start();
    // Zero matches the clock restarted just before, so the wait for the first timeout counts from
    // start().
    m_lastNs = 0;
    m_timer.start();
}

void StallProbe::stop()
{
    // Needs a start() before it, as the clock is read below. A second stop() would count the idle
    // time since the last timeout too.
    m_timer.stop();
    // The time since the last timeout counts as well.
    m_worstNs = std::max(m_worstNs, m_clock.nsecsElapsed() - m_lastNs);
}

ReadingMap fullReadings(Instant checked)
{
    ReadingMap readings;
    int position = 0;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            // Same order and same rule as in completeAnswer(), so the same store and variant pairs
            // are available in both.
            const bool available = position++ % 3 == 0;
            readings.insert(readingKey(store, variant),
                            {available ? QStringLiteral("Heute abholbar")
                                       : QStringLiteral("Derzeit nicht verfügbar"),
                             available, checked});
        }
    }
    return readings;
}

ShopThread::ShopThread(TestShop::Handler handler)
{
    // Set before start(), when Qt passes the name on to the system thread; threadCpuNs() can then
    // list it as "shop".
    m_thread.setObjectName(QStringLiteral("shop"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    bool started = false;
    // The shop is created inside its thread so that it belongs there. The call blocks until the
    // lambda is done, which keeps the references to locals valid and has m_url set before anyone
    // can ask for it.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            m_shop = new TestShop;
            started = m_shop->start();
            m_shop->setHandler(std::move(handler));
            m_url = m_shop->url();
        },
        Qt::BlockingQueuedConnection);
    if (!started)
        fail(QStringLiteral("the test shop cannot listen on 127.0.0.1"));
}

ShopThread::~ShopThread()
{
    // The order matters: deleting the shop needs the event loop still running, the thread must
    // have finished before m_thread is destroyed, and the context object may be deleted from here
    // only once its thread has stopped.
    QMetaObject::invokeMethod(
        m_context, [this] { delete m_shop; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

int ShopThread::maxOpen()
{
    int result = 0;
    // Blocks until the shop's thread gets to it, so calling this from that thread itself would
    // deadlock.
    call([&result](TestShop &shop) { result = shop.maxOpen(); });
    return result;
}

QString argument(const QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name);
    // A name that is missing or stands last gives a null string, which intArgument() takes as the
    // sign to use its fallback.
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

int intArgument(const QStringList &arguments, const QString &name, int fallback)
{
    const QString text = argument(arguments, name);
    return text.isNull() ? fallback : text.toInt();
}

void processUntil(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer limit;
    limit.start();
    // The condition is checked before the limit, so one that came true during the last pass still
    // counts as success.
    while (!done()) {
        if (limit.elapsed() > limitMs)
            fail(QStringLiteral("timed out"));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
}

} // namespace Bench
