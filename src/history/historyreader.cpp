#include "history/historyreader.h"

#include "model/appidentity.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <unistd.h>

namespace {

// SQLite's primary result codes, as Qt's driver passes them on in nativeErrorCode().
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteCantOpen = 14;
constexpr int sqliteNotADatabase = 26;

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

QAtomicInteger<quint64> connectionCount;

} // namespace

HistoryReader::HistoryReader(QString path)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("history-reader-%1").arg(connectionCount.fetchAndAddRelaxed(1)))
{
}

HistoryReader::~HistoryReader()
{
    close();
}

void HistoryReader::close()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

HistoryReader::Problem HistoryReader::fail(const QSqlError &error)
{
    m_detail = error.text();
    switch (primaryCode(error)) {
    case sqliteBusy:
    case sqliteLocked:
        return Problem::locked;
    case sqliteCorrupt:
    case sqliteNotADatabase:
        return Problem::damaged;
    default:
        return Problem::unreadable;
    }
}

HistoryReader::Problem HistoryReader::open()
{
    // Checked first: SQLite would wait in open() for a FIFO's writer, and a directory only
    // fails at the first statement with a text that names no cause.
    if (!QFileInfo(m_path).isFile())
        return Problem::notAFile;
    // SQLite opens an existing -journal for reading, and would wait on a FIFO there as well.
    for (const QString &suffix :
         {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QFileInfo companion(m_path + suffix);
        if (companion.exists() && !companion.isFile()) {
            m_detail = companion.filePath();
            return Problem::companionNotAFile;
        }
    }
    const Problem problem = connect(false);
    // SQLite could open the file but not make the WAL index beside it.
    if (problem != Problem::unreadable || !m_noIndex || !readOnlyFolder())
        return problem;
    // An immutable read passes over the journal: only without a pending one.
    const QFileInfo journal(m_path + QStringLiteral("-wal"));
    if (journal.exists() && journal.size() > 0)
        return Problem::journalOnReadOnlyMedium;
    return connect(true);
}

HistoryReader::Problem HistoryReader::connect(bool immutable)
{
    close();
    m_noIndex = false;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    QString options =
        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (immutable) {
        // A URI, so that SQLite takes no lock and wants no -shm; only where nothing can write.
        m_db.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
            QStringLiteral("?mode=ro&immutable=1"));
        options += QStringLiteral(";QSQLITE_OPEN_URI");
    } else {
        m_db.setDatabaseName(m_path);
    }
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        const Problem problem = fail(m_db.lastError());
        close();
        return problem;
    }
    int version = 0;
    Problem problem = Problem::none;
    {
        QSqlQuery query(m_db);
        // The first statement that reads the file: a file that is no database, a lock held by
        // a writer, or a WAL index that cannot be made show here.
        if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next()) {
            version = query.value(0).toInt();
        } else {
            m_noIndex = primaryCode(query.lastError()) == sqliteCantOpen;
            problem = fail(query.lastError());
        }
    }
    if (problem == Problem::none && version > HistoryDatabase::schemaVersion)
        problem = Problem::newerVersion;
    if (problem != Problem::none) {
        close();
        return problem;
    }
    // Version 0: the file was just made and has no tables yet (its writer is migrating it).
    m_hasTables = version > 0;
    return Problem::none;
}

bool HistoryReader::readOnlyFolder() const
{
    // Where no process can write the folder, no writer can change the file while it is read
    // without locks (a writer needs its -wal and -shm there as well). access() also answers for
    // a read-only file system, where permissions alone would let root write.
    const QString folder = QFileInfo(m_path).absolutePath();
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0 &&
           !QFileInfo::exists(m_path + QStringLiteral("-shm"));
}

namespace {

// "?, ?, ?" for `count` values.
QString placeholders(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

} // namespace

HistoryReader::Problem HistoryReader::hasRuns(QStringView store, const QStringList &variants,
                                              Instant since, bool *found)
{
    *found = false;
    if (!m_db.isOpen())
        return Problem::unreadable;
    if (!m_hasTables || variants.isEmpty())
        return Problem::none;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT 1 FROM runs WHERE store = ? AND last_seen >= ? AND "
                                      "variant IN (%1) LIMIT 1")
                           .arg(placeholders(variants.size()))))
        return fail(query.lastError());
    query.addBindValue(store.toString());
    query.addBindValue(Instants::toSeconds(since));
    for (const QString &variant : variants)
        query.addBindValue(variant);
    if (!query.exec())
        return fail(query.lastError());
    *found = query.next();
    if (!*found && query.lastError().isValid())
        return fail(query.lastError());
    return Problem::none;
}

HistoryReader::Problem HistoryReader::runs(QStringView store, const QStringList &variants,
                                           Instant since,
                                           const std::function<bool(const Row &)> &row)
{
    if (!m_db.isOpen())
        return Problem::unreadable;
    if (!m_hasTables || variants.isEmpty())
        return Problem::none;
    // The index on (store, last_seen) finds the store's runs of the period; SQLite sorts them
    // by the variants' order, a CASE over bound values. Every value is bound, none is pasted in.
    QString rank = QStringLiteral("CASE variant");
    for (qsizetype i = 0; i < variants.size(); ++i)
        rank += QStringLiteral(" WHEN ? THEN %1").arg(i);
    rank += QStringLiteral(" END");
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT %1 AS variant_rank, available, first_seen, "
                                      "last_seen FROM runs WHERE store = ? AND last_seen >= ? "
                                      "AND variant IN (%2) ORDER BY variant_rank, first_seen")
                           .arg(rank, placeholders(variants.size()))))
        return fail(query.lastError());
    for (const QString &variant : variants)
        query.addBindValue(variant);
    query.addBindValue(store.toString());
    query.addBindValue(Instants::toSeconds(since));
    for (const QString &variant : variants)
        query.addBindValue(variant);
    if (!query.exec())
        return fail(query.lastError());
    Row current;
    while (query.next()) {
        current.variant = query.value(0).toInt();
        current.available = query.value(1).toInt() != 0;
        current.first = query.value(2).toDouble();
        current.last = query.value(3).toDouble();
        if (!row(current))
            return Problem::none;
    }
    // next() is false at the end and on an error alike.
    if (query.lastError().isValid())
        return fail(query.lastError());
    return Problem::none;
}

QString HistoryReader::problemText(Problem problem) const
{
    const QString app = QString::fromLatin1(AppIdentity::executable);
    const QString file = QDir::toNativeSeparators(m_path);
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::notAFile:
        return QStringLiteral("%1: Der Verlauf %2 ist keine Datei und lässt sich nicht lesen.")
            .arg(app, file);
    case Problem::companionNotAFile:
        return QStringLiteral("%1: Der Verlauf %2 lässt sich nicht lesen: %3 ist keine "
                              "gewöhnliche Datei.")
            .arg(app, file, QDir::toNativeSeparators(m_detail));
    case Problem::unreadable:
        return QStringLiteral("%1: Der Verlauf %2 lässt sich nicht lesen (%3).")
            .arg(app, file, m_detail.simplified());
    case Problem::locked:
        return QStringLiteral("%1: Der Verlauf %2 ist von einem anderen Prozess gesperrt und "
                              "ließ sich in %3 s nicht lesen.")
            .arg(app, file)
            .arg(busyTimeoutMs / 1000);
    case Problem::damaged:
        return QStringLiteral("%1: Der Verlauf %2 ist beschädigt und lässt sich nicht lesen; er "
                              "bleibt unverändert.")
            .arg(app, file);
    case Problem::newerVersion:
        return QStringLiteral("%1: Der Verlauf %2 stammt von einer neueren Version und lässt "
                              "sich nicht lesen.")
            .arg(app, file);
    case Problem::journalOnReadOnlyMedium:
        return QStringLiteral("%1: Der Verlauf %2 liegt schreibgeschützt, und seine letzten "
                              "Änderungen in %2-wal lassen sich ohne %2-shm nicht lesen.")
            .arg(app, file);
    }
    return {};
}
