#include "history/historydatabase.h"

#include "model/appidentity.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/diagnostics.h"

#include <QAtomicInteger>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <array>

namespace {

// SQLite's primary result codes, as Qt's driver passes them on in nativeErrorCode().
constexpr int sqliteBusy = 5;
constexpr int sqliteLocked = 6;
constexpr int sqliteReadOnly = 8;
constexpr int sqliteCorrupt = 11;
constexpr int sqliteFull = 13;
constexpr int sqliteCantOpen = 14;
constexpr int sqliteNotADatabase = 26;

// One entry per schema version: the statements that lead from the version before to it. A file
// at version N runs the entries from N on, each in its own transaction with the new number.
const std::array<std::vector<const char *>, HistoryDatabase::schemaVersion> migrations{{
    {
        // One row per run. Instants in seconds since 2001-01-01 UTC, like the cache.
        "CREATE TABLE runs ("
        " id INTEGER PRIMARY KEY,"
        " store TEXT NOT NULL,"
        " variant TEXT NOT NULL,"
        " available INTEGER NOT NULL CHECK (available IN (0, 1)),"
        " first_seen REAL NOT NULL,"
        " last_seen REAL NOT NULL)",
        // The timeline and --history ask by store and time.
        "CREATE INDEX runs_store ON runs (store, last_seen)",
        // Per cell its newest run and its newest available run, so that a refresh finds the
        // run to extend and the tooltips their line without reading the runs.
        "CREATE TABLE cells ("
        " store TEXT NOT NULL,"
        " variant TEXT NOT NULL,"
        " latest INTEGER,"
        " latest_available INTEGER,"
        " PRIMARY KEY (store, variant)) WITHOUT ROWID",
    },
}};

int primaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : -1;
}

QAtomicInteger<quint64> connectionCount;

HistoryRun runOf(const QSqlQuery &query, int from)
{
    return HistoryRun{query.value(from).toString(), query.value(from + 1).toString(),
                      query.value(from + 2).toInt() != 0,
                      Instants::fromSeconds(query.value(from + 3).toDouble()),
                      Instants::fromSeconds(query.value(from + 4).toDouble())};
}

} // namespace

QString HistoryDatabase::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Abholscout/history.sqlite");
}

HistoryDatabase::HistoryDatabase(QString path)
    : m_path(std::move(path)),
      m_connection(QStringLiteral("history-%1").arg(connectionCount.fetchAndAddRelaxed(1)))
{
}

HistoryDatabase::~HistoryDatabase()
{
    close();
}

void HistoryDatabase::close()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

HistoryProblem HistoryDatabase::fail(const QSqlError &error)
{
    m_detail = error.text();
    switch (primaryCode(error)) {
    case sqliteBusy:
    case sqliteLocked:
        return HistoryProblem::locked;
    case sqliteFull:
        return HistoryProblem::diskFull;
    case sqliteReadOnly:
    case sqliteCantOpen:
        return HistoryProblem::readOnly;
    case sqliteCorrupt:
    case sqliteNotADatabase:
        return HistoryProblem::corrupt;
    default:
        return HistoryProblem::failed;
    }
}

HistoryProblem HistoryDatabase::open()
{
    if (m_open)
        return HistoryProblem::none;
    HistoryProblem problem = openOnce();
    if (problem != HistoryProblem::corrupt)
        return problem;
    if (const HistoryProblem moved = moveAside(); moved != HistoryProblem::none)
        return moved;
    problem = openOnce();
    return problem == HistoryProblem::none ? HistoryProblem::corrupt : problem;
}

HistoryProblem HistoryDatabase::checkFiles()
{
    // SQLite opens these itself and would wait for ever on a FIFO (a -journal is opened for
    // reading whenever it exists), or fail on a directory or a device; what is there is looked
    // at without opening it. A file that appears after this check is not guarded against.
    for (const QString &suffix :
         {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QFileInfo file(m_path + suffix);
        if (file.exists() && !file.isFile()) {
            m_detail = file.filePath();
            return HistoryProblem::notAFile;
        }
    }
    return HistoryProblem::none;
}

HistoryProblem HistoryDatabase::openOnce()
{
    close();
    const QFileInfo file(m_path);
    if (!QDir().mkpath(file.absolutePath()))
        return HistoryProblem::readOnly;
    if (const HistoryProblem problem = checkFiles(); problem != HistoryProblem::none)
        return problem;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(m_path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!m_db.open()) {
        const HistoryProblem problem = fail(m_db.lastError());
        close();
        return problem;
    }
    QSqlQuery query(m_db);
    // The first statement that reads the file: a file that is no database fails here. A file of
    // a newer schema is left before anything is written to it, its journal mode included.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const HistoryProblem problem = fail(query.lastError());
        close();
        return problem;
    }
    if (query.value(0).toInt() > schemaVersion) {
        close();
        return HistoryProblem::newerVersion;
    }
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        const HistoryProblem problem = fail(query.lastError());
        close();
        return problem;
    }
    // A damaged page inside an otherwise valid file; quick, since the file stays small.
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next() ||
        query.value(0).toString() != QLatin1String("ok")) {
        const HistoryProblem problem =
            query.lastError().isValid() ? fail(query.lastError()) : HistoryProblem::corrupt;
        close();
        return problem;
    }
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")); // WAL keeps it consistent
    m_open = true;
    const HistoryProblem problem = migrate();
    if (problem != HistoryProblem::none)
        close();
    return problem;
}

HistoryProblem HistoryDatabase::migrate()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError());
    const int version = query.value(0).toInt();
    if (version > schemaVersion)
        return HistoryProblem::newerVersion;
    for (int step = version; step < schemaVersion; ++step) {
        // Exclusive from the start, so that a second process opening the new file waits here
        // and then finds the version already raised.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return fail(query.lastError());
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            const HistoryProblem problem = fail(query.lastError());
            m_db.rollback();
            return problem;
        }
        if (query.value(0).toInt() > step) { // another process got there first
            m_db.commit();
            continue;
        }
        for (const char *statement : migrations.at(std::size_t(step))) {
            if (!query.exec(QString::fromLatin1(statement))) {
                const HistoryProblem problem = fail(query.lastError());
                m_db.rollback();
                return problem;
            }
        }
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1)) ||
            !query.exec(QStringLiteral("COMMIT"))) {
            const HistoryProblem problem = fail(query.lastError());
            m_db.rollback();
            return problem;
        }
    }
    return HistoryProblem::none;
}

HistoryProblem HistoryDatabase::moveAside()
{
    close();
    const QString base =
        m_path + QStringLiteral(".defekt-") + QDate::currentDate().toString(Qt::ISODate);
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    if (!QFile::rename(m_path, target))
        return HistoryProblem::readOnly;
    // The journal files belong to the damaged file and go with it.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(m_path + suffix) && !QFile::rename(m_path + suffix, target + suffix))
            QFile::remove(m_path + suffix);
    }
    m_movedAside = target;
    return HistoryProblem::none;
}

HistoryProblem HistoryDatabase::record(const QList<Observation> &observations, Instant now)
{
    HistoryProblem opened = open();
    if (opened != HistoryProblem::none && opened != HistoryProblem::corrupt)
        return opened;
    HistoryProblem problem = recordOnce(observations, now);
    if (problem == HistoryProblem::corrupt) {
        // Damage found while writing: start anew, this refresh included.
        if (const HistoryProblem moved = moveAside(); moved != HistoryProblem::none)
            return moved;
        if (const HistoryProblem reopened = openOnce(); reopened != HistoryProblem::none)
            return reopened;
        problem = recordOnce(observations, now);
        return problem == HistoryProblem::none ? HistoryProblem::corrupt : problem;
    }
    return problem == HistoryProblem::none ? opened : problem;
}

std::optional<QSqlError> HistoryDatabase::replaceFuture(const Observation &observation, double at)
{
    // Inside recordOnce()'s transaction. Rare (the clock set back), so prepared when needed.
    QSqlQuery query(m_db);
    const auto run = [&query, &observation](const QString &statement,
                                            std::initializer_list<QVariant> before) {
        query.prepare(statement);
        for (const QVariant &value : before)
            query.addBindValue(value);
        query.addBindValue(observation.store);
        query.addBindValue(observation.variant);
        return query.exec();
    };
    if (!run(QStringLiteral("DELETE FROM runs WHERE first_seen > ? AND store = ? AND variant = ?"),
             {at}) ||
        !run(QStringLiteral("UPDATE runs SET last_seen = ? WHERE last_seen > ? AND store = ? AND "
                            "variant = ?"),
             {at, at}) ||
        // The cell's newest runs, of either state and available, found again; none when every
        // run of the cell was in the future (the new reading then begins one).
        !run(QStringLiteral("UPDATE cells SET latest = (SELECT id FROM runs r WHERE r.store = "
                            "cells.store AND r.variant = cells.variant ORDER BY r.last_seen DESC, "
                            "r.id DESC LIMIT 1), latest_available = (SELECT id FROM runs r WHERE "
                            "r.store = cells.store AND r.variant = cells.variant AND r.available = "
                            "1 ORDER BY r.last_seen DESC, r.id DESC LIMIT 1) WHERE store = ? AND "
                            "variant = ?"),
             {}))
        return query.lastError();
    return std::nullopt;
}

HistoryProblem HistoryDatabase::recordOnce(const QList<Observation> &observations, Instant now)
{
    QSqlQuery begin(m_db);
    // The write lock from the start: a second process waits (busy timeout) instead of failing
    // when both read first and then want to write.
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(begin.lastError());
    const auto rollBack = [this](const QSqlError &error) {
        const HistoryProblem problem = fail(error);
        m_db.rollback();
        return problem;
    };

    // Prepared once per refresh; each use binds all of its values anew.
    QSqlQuery cell(m_db), extend(m_db), insert(m_db), point(m_db);
    cell.prepare(QStringLiteral("SELECT r.id, r.available, r.last_seen FROM cells c JOIN runs r "
                                "ON r.id = c.latest WHERE c.store = ? AND c.variant = ?"));
    extend.prepare(QStringLiteral("UPDATE runs SET last_seen = ? WHERE id = ?"));
    insert.prepare(QStringLiteral("INSERT INTO runs (store, variant, available, first_seen, "
                                  "last_seen) VALUES (?, ?, ?, ?, ?)"));
    point.prepare(QStringLiteral(
        "INSERT INTO cells (store, variant, latest, latest_available) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (store, variant) DO UPDATE SET latest = excluded.latest, "
        "latest_available = coalesce(excluded.latest_available, latest_available)"));

    struct Newest
    {
        qint64 id;
        bool available;
        double last;
    };
    // The cell's newest run, or none; false when the query failed.
    const auto newestRun = [&cell](const Observation &observation, std::optional<Newest> *newest) {
        cell.bindValue(0, observation.store);
        cell.bindValue(1, observation.variant);
        if (!cell.exec())
            return false;
        newest->reset();
        if (cell.next())
            *newest = Newest{cell.value(0).toLongLong(), cell.value(1).toInt() != 0,
                             cell.value(2).toDouble()};
        cell.finish();
        return true;
    };

    const double present = Instants::toSeconds(now);
    for (const Observation &observation : observations) {
        if (!observation.available)
            continue;
        const bool available = *observation.available;
        const double at = Instants::toSeconds(observation.checked);
        std::optional<Newest> newest;
        if (!newestRun(observation, &newest))
            return rollBack(cell.lastError());
        // A newest run that ends in the future: the new reading replaces what a fast clock
        // dated after it, as in the cache.
        const bool replacing = newest && newest->last > present && at < newest->last;
        if (replacing) {
            if (const std::optional<QSqlError> error = replaceFuture(observation, at))
                return rollBack(*error);
            if (!newestRun(observation, &newest))
                return rollBack(cell.lastError());
        }
        if (newest) {
            // After a replacement the newest run may end at this very reading, in another state.
            const bool taken = at > newest->last || (replacing && newest->available != available);
            if (!taken)
                continue;
            if (newest->available == available && at - newest->last < gapSeconds) {
                extend.bindValue(0, at);
                extend.bindValue(1, newest->id);
                if (!extend.exec())
                    return rollBack(extend.lastError());
                continue;
            }
        }
        insert.bindValue(0, observation.store);
        insert.bindValue(1, observation.variant);
        insert.bindValue(2, available ? 1 : 0);
        insert.bindValue(3, at);
        insert.bindValue(4, at);
        if (!insert.exec())
            return rollBack(insert.lastError());
        point.bindValue(0, observation.store);
        point.bindValue(1, observation.variant);
        const QVariant id = insert.lastInsertId();
        point.bindValue(2, id);
        point.bindValue(3, available ? id : QVariant());
        if (!point.exec())
            return rollBack(point.lastError());
    }

    if (!m_lastPrune || now - *m_lastPrune >= Seconds(3600.0) || now < *m_lastPrune) {
        QSqlQuery prune(m_db);
        prune.prepare(QStringLiteral("DELETE FROM runs WHERE last_seen < ?"));
        prune.addBindValue(Instants::toSeconds(now) - keepDays * 86400.0);
        if (!prune.exec())
            return rollBack(prune.lastError());
        if (prune.numRowsAffected() > 0) {
            // Cells whose newest runs are gone point at nothing.
            QSqlQuery tidy(m_db);
            if (!tidy.exec(QStringLiteral(
                    "UPDATE cells SET latest_available = NULL WHERE latest_available NOT IN "
                    "(SELECT id FROM runs WHERE id = latest_available)")) ||
                !tidy.exec(QStringLiteral("DELETE FROM cells WHERE latest NOT IN (SELECT id "
                                          "FROM runs WHERE id = latest)")))
                return rollBack(tidy.lastError());
        }
        m_lastPrune = now;
    }
    // By statement, not QSqlDatabase::commit(), whose error has lost SQLite's code.
    QSqlQuery commit(m_db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return rollBack(commit.lastError());
    return HistoryProblem::none;
}

std::vector<HistoryRun> HistoryDatabase::runs(const QSet<QString> &stores, Instant since,
                                              HistoryProblem *problem)
{
    std::vector<HistoryRun> result;
    HistoryProblem opened = open();
    if (problem)
        *problem = opened;
    if (!m_open)
        return result;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // One store (the timeline) is found through the index; several are picked out below.
    const bool one = stores.size() == 1;
    query.prepare(QStringLiteral("SELECT store, variant, available, first_seen, last_seen FROM "
                                 "runs WHERE last_seen >= ?%1 ORDER BY store, variant, first_seen")
                      .arg(one ? QStringLiteral(" AND store = ?") : QString()));
    query.addBindValue(Instants::toSeconds(since));
    if (one)
        query.addBindValue(*stores.constBegin());
    if (!query.exec()) {
        if (problem)
            *problem = fail(query.lastError());
        return result;
    }
    while (query.next()) {
        if (stores.isEmpty() || stores.contains(query.value(0).toString()))
            result.push_back(runOf(query, 0));
    }
    return result;
}

HistorySummary HistoryDatabase::summary(HistoryProblem *problem)
{
    HistorySummary result;
    HistoryProblem opened = open();
    if (problem)
        *problem = opened;
    if (!m_open)
        return result;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT l.store, l.variant, l.available, l.first_seen, l.last_seen, a.store, "
            "a.variant, a.available, a.first_seen, a.last_seen FROM cells c "
            "JOIN runs l ON l.id = c.latest LEFT JOIN runs a ON a.id = c.latest_available"))) {
        if (problem)
            *problem = fail(query.lastError());
        return result;
    }
    while (query.next()) {
        CellHistory cell;
        cell.latest = runOf(query, 0);
        if (!query.value(5).isNull())
            cell.lastAvailable = runOf(query, 5);
        result.insert(readingKey(cell.latest->store, cell.latest->variant), cell);
    }
    return result;
}

CellHistory HistoryDatabase::cell(const QString &store, const QString &variant)
{
    return summary().value(readingKey(store, variant));
}

QList<Observation> HistoryDatabase::observations(const ReadingMap &pickups)
{
    QList<Observation> result;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all()) {
            const auto it = pickups.constFind(readingKey(store, variant));
            if (it != pickups.constEnd())
                result.append(
                    Observation{store.id.toString(), variant.id, it->available, it->checked});
        }
    }
    return result;
}

QString HistoryDatabase::problemText(HistoryProblem problem, const QString &path,
                                     const QString &movedAside, const QString &detail)
{
    const QString app = QString::fromLatin1(AppIdentity::executable);
    const QString file = QDir::toNativeSeparators(path);
    switch (problem) {
    case HistoryProblem::none:
        return {};
    case HistoryProblem::locked:
        return QStringLiteral("%1: Der Verlauf %2 ist von einem anderen Prozess gesperrt; "
                              "eine Abfrage fehlt darin.")
            .arg(app, file);
    case HistoryProblem::diskFull:
        return QStringLiteral("%1: Kein Platz für den Verlauf %2; er wird erst fortgeschrieben, "
                              "wenn wieder Platz ist.")
            .arg(app, file);
    case HistoryProblem::readOnly:
        return QStringLiteral("%1: Der Verlauf %2 lässt sich nicht schreiben; er wird nicht "
                              "fortgeschrieben.")
            .arg(app, file);
    case HistoryProblem::corrupt:
        return QStringLiteral("%1: Der Verlauf war beschädigt und liegt jetzt unter %2; ein "
                              "neuer wurde begonnen.")
            .arg(app, QDir::toNativeSeparators(movedAside));
    case HistoryProblem::newerVersion:
        return QStringLiteral("%1: Der Verlauf %2 stammt von einer neueren Version und bleibt "
                              "unverändert.")
            .arg(app, file);
    case HistoryProblem::failed:
        return QStringLiteral("%1: Der Verlauf %2 ist nicht verfügbar (%3).")
            .arg(app, file, detail.simplified());
    case HistoryProblem::notAFile:
        return QStringLiteral("%1: Der Verlauf %2 wird diesmal nicht verwendet: %3 ist keine "
                              "gewöhnliche Datei.")
            .arg(app, file, QDir::toNativeSeparators(detail));
    }
    return {};
}

bool HistoryDatabase::reportOnce(HistoryProblem problem, const QString &line)
{
    // Said once per process, whichever window or thread meets it first. Diagnostics keeps what
    // it has said in objects without destructors: a writer thread left running at the
    // program's end (History) may still get here while the statics are being destroyed.
    if (problem == HistoryProblem::none)
        return false;
    return Diagnostics::sayOnce(QStringLiteral("history%1").arg(int(problem)), line);
}
