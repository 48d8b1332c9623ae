// `abholscout --history` over a history file of 3 million runs: the time from spawn to exit and
// the peak resident memory (the child's ru_maxrss) of the table and the JSON Lines over 90 days,
// of the default 7 days and of one city's stores, with the whole output read from a pipe (as
// `| wc -l` would) and its lines counted. The floor is the same rows from the same file read by
// the plain `sqlite3` command line (read-only, sorted by store, variant and time, written to the
// pipe, and the same without the order) where it is installed, and a bare forward-only
// QSqlQuery loop over them in a process of its own (this program again), which writes nothing.
//
// The file is generated in a temporary folder: each of the 128 cells turning every 332 s for
// 90 days (runs of five minutes with gaps between them), written in time order as a writer
// would, which is about 30 times more runs than 90 days of a launch phone leave
// (bench_history): the worst case of the 90-day bound.
//
// Usage: bench_historycli [--runs N] [--repeat N] [--exe PATH] [--prefix ID] [--home DIR]
//   --exe and --prefix measure another build of abholscout under other figure ids; --home keeps
//   the generated file in DIR/data/Abholscout/history.sqlite (replaced at every start).
#include "benchsupport.h"

#include "history/historydatabase.h"
#include "model/store.h"
#include "model/variant.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Child
{
    double ms = 0;
    double peakMiB = 0;
    qint64 bytes = 0;
    qint64 lines = 0;
    int status = -1;
};

// Runs `argv` with `envp`, its output into a pipe that is read to the end here; the child's peak
// resident memory from wait4().
Child measure(char *const *argv, char *const *envp)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    Child child;
    const qint64 start = Bench::monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return child;
    }
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        child.bytes += got;
        child.lines += std::count(buffer, buffer + got, '\n');
    }
    ::close(ends[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    child.ms = double(Bench::monotonicNs() - start) / 1e6;
    child.peakMiB = double(usage.ru_maxrss) / 1024.0;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

// Starts the children from a process forked first thing in main(), while this one is still
// small: Linux counts toward a process's peak RSS that of the memory it was started from (the
// parent's, for posix_spawn's vfork), which after the file's generation would be this
// program's. Requests go to it as NUL-separated words: argc, the arguments, the environment.
class Spawner
{
public:
    static void start()
    {
        int requests[2], answers[2];
        if (::pipe(requests) != 0 || ::pipe(answers) != 0)
            std::abort();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        s_requests = requests[1];
        s_answers = answers[0];
    }

    static Child run(const QStringList &arguments, const QStringList &environment)
    {
        QByteArray request = QByteArray::number(arguments.size()) + '\0';
        for (const QString &word : arguments + environment)
            request += word.toLocal8Bit() + '\0';
        const quint32 size = quint32(request.size());
        Child child;
        if (!writeAll(s_requests, &size, sizeof size) ||
            !writeAll(s_requests, request.constData(), size) ||
            !readAll(s_answers, &child, sizeof child))
            Bench::fail(QStringLiteral("the spawner is gone"));
        return child;
    }

private:
    static void serve(int requests, int answers)
    {
        for (;;) {
            quint32 size = 0;
            if (!readAll(requests, &size, sizeof size))
                return;
            std::vector<char> request(size);
            if (!readAll(requests, request.data(), size))
                return;
            std::vector<char *> words;
            for (std::size_t at = 0; at < request.size(); at += std::strlen(&request[at]) + 1)
                words.push_back(&request[at]);
            const std::size_t argc = std::strtoul(words.at(0), nullptr, 10);
            std::vector<char *> argv(words.begin() + 1, words.begin() + 1 + long(argc));
            std::vector<char *> envp(words.begin() + 1 + long(argc), words.end());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            const Child child = measure(argv.data(), envp.data());
            if (!writeAll(answers, &child, sizeof child))
                return;
        }
    }
    static bool writeAll(int fd, const void *data, std::size_t size)
    {
        const char *bytes = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t done = ::write(fd, bytes, size);
            if (done <= 0)
                return false;
            bytes += done;
            size -= std::size_t(done);
        }
        return true;
    }
    static bool readAll(int fd, void *data, std::size_t size)
    {
        char *bytes = static_cast<char *>(data);
        while (size > 0) {
            const ssize_t done = ::read(fd, bytes, size);
            if (done <= 0)
                return false;
            bytes += done;
            size -= std::size_t(done);
        }
        return true;
    }

    static inline int s_requests = -1;
    static inline int s_answers = -1;
};

// The environment of this process with `settings` in place of its own values.
QStringList environmentWith(const QStringList &settings)
{
    QStringList result = settings;
    for (char **entry = environ; *entry; ++entry) {
        const QString setting = QString::fromLocal8Bit(*entry);
        const QString name = setting.section(u'=', 0, 0) + u'=';
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const QString &own) { return own.startsWith(name); }))
            result << setting;
    }
    return result;
}

// The rows in --history's order is one sort per store there; here one for all, by id.
const QString rowsQuery = QStringLiteral(
    "SELECT store, variant, available, first_seen, last_seen FROM runs WHERE last_seen >= %1 "
    "ORDER BY store, variant, first_seen");

const QString plainQuery = QStringLiteral(
    "SELECT store, variant, available, first_seen, last_seen FROM runs WHERE last_seen >= %1");

// The bare loop, in a process of its own: every row's values taken, nothing written but the
// count at the end.
int bareLoop(const QString &path, double since)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open())
        return 1;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(rowsQuery.arg(since, 0, 'f', 3)))
        return 1;
    qint64 rows = 0;
    double sum = 0;
    while (query.next()) {
        sum += query.value(0).toString().size() + query.value(1).toString().size() +
               query.value(2).toInt() + query.value(3).toDouble() + query.value(4).toDouble();
        ++rows;
    }
    std::printf("%lld %g\n", static_cast<long long>(rows), sum);
    return 0;
}

// `perCell` runs of every cell over 90 days up to `end` (seconds since 2001), in time order.
void generate(const QString &path, int perCell, double end)
{
    if (HistoryDatabase(path).open() != HistoryProblem::none) // the schema
        Bench::fail(QStringLiteral("cannot make %1").arg(path));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gen"));
    db.setDatabaseName(path);
    if (!db.open())
        Bench::fail(QStringLiteral("cannot open %1").arg(path));
    {
        QSqlQuery query(db);
        const auto exec = [&query](const QString &statement) {
            if (!query.exec(statement))
                Bench::fail(statement + u' ' + query.lastError().text());
        };
        exec(QStringLiteral("CREATE TEMP TABLE catalogue (j INTEGER, store TEXT, variant TEXT)"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO catalogue VALUES (?, ?, ?)"));
        int j = 0;
        for (const Store &store : Store::all()) {
            for (const Variant &variant : Variant::all()) {
                insert.addBindValue(j++);
                insert.addBindValue(store.id.toString());
                insert.addBindValue(variant.id);
                if (!insert.exec())
                    Bench::fail(insert.lastError().text());
            }
        }
        const double step = 90 * 86400.0 / perCell;
        const double start = end - 90 * 86400.0 + 60;
        exec(QStringLiteral("BEGIN"));
        exec(QStringLiteral(
                 "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                 "INSERT INTO runs (store, variant, available, first_seen, last_seen) "
                 "SELECT store, variant, (i + j) % 2, %2 + i * %3, %2 + i * %3 + 300 "
                 "FROM k, catalogue ORDER BY i, j")
                 .arg(perCell - 1)
                 .arg(start, 0, 'f', 3)
                 .arg(step, 0, 'f', 6));
        exec(QStringLiteral("INSERT INTO cells (store, variant, latest, latest_available) "
                            "SELECT store, variant, max(id), max(CASE WHEN available = 1 THEN id "
                            "END) FROM runs GROUP BY store, variant"));
        exec(QStringLiteral("COMMIT"));
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("gen"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--bare-loop") != 0)
        Spawner::start();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--bare-loop"))
        return bareLoop(arguments.value(2), arguments.value(3).toDouble());
    const int runs = Bench::intArgument(arguments, QStringLiteral("--runs"), 3000000);
    const int repeat = Bench::intArgument(arguments, QStringLiteral("--repeat"), 3);
    QString exe = Bench::argument(arguments, QStringLiteral("--exe"));
    if (exe.isEmpty())
        exe = QStringLiteral(ABHOLSCOUT_BIN);
    QString prefix = Bench::argument(arguments, QStringLiteral("--prefix"));
    if (prefix.isEmpty())
        prefix = QStringLiteral("historycli.");

    QTemporaryDir temporary;
    QString home = Bench::argument(arguments, QStringLiteral("--home"));
    if (home.isEmpty())
        home = temporary.path();
    const QString data = home + QStringLiteral("/data");
    const QString path = data + QStringLiteral("/Abholscout/history.sqlite");
    const int perCell = (runs + 127) / 128;
    const double now = Instants::toSeconds(Instants::systemClock()());
    QElapsedTimer generating;
    generating.start();
    QFile::remove(path);
    generate(path, perCell, now);
    Bench::note(QStringLiteral("generated %1 runs (%2 MiB) in %3 s")
                    .arg(perCell * 128)
                    .arg(double(QFileInfo(path).size()) / (1024.0 * 1024.0), 0, 'f', 1)
                    .arg(double(generating.elapsed()) / 1000.0, 0, 'f', 1));
    Bench::figure((prefix + QStringLiteral("runs")).toUtf8().constData(), perCell * 128.0, "",
                  QStringLiteral("runs in the file, 90 days"));
    Bench::figure((prefix + QStringLiteral("file")).toUtf8().constData(),
                  double(QFileInfo(path).size()) / (1024.0 * 1024.0), "MiB",
                  QStringLiteral("the file's size"));

    const QStringList environment =
        environmentWith({QStringLiteral("HOME=") + home, QStringLiteral("XDG_DATA_HOME=") + data,
                         QStringLiteral("LC_ALL=de_DE.UTF-8"), QStringLiteral("TZ=Europe/Berlin")});
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        Bench::note(QStringLiteral("no sqlite3 command: its floor is left out"));
    struct Case
    {
        const char *id;
        QStringList arguments;
        QString label;
        qint64 lines;            // expected, or -1
        QStringList environment; // in place of the common one, when given
    };
    const QString empty = home + QStringLiteral("/empty");
    QDir().mkpath(empty);
    const double since90 = now - 90 * 86400.0, since7 = now - 7 * 86400.0;
    std::vector<Case> cases{
        {"true",
         {QStandardPaths::findExecutable(QStringLiteral("true"))},
         QStringLiteral("the measure's own floor: true(1) started the same way"),
         0,
         {}},
        {"no_file",
         {exe, QStringLiteral("--history")},
         QStringLiteral("--history without a file (\"Kein Verlauf …\")"),
         1,
         environmentWith({QStringLiteral("HOME=") + empty, QStringLiteral("XDG_DATA_HOME=") + empty,
                          QStringLiteral("LC_ALL=de_DE.UTF-8"),
                          QStringLiteral("TZ=Europe/Berlin")})},
        {"json_90",
         {exe, QStringLiteral("--history"), QStringLiteral("--json"), QStringLiteral("--days"),
          QStringLiteral("90")},
         QStringLiteral("--history --json --days 90"),
         perCell * 128LL,
         {}},
        {"table_90",
         {exe, QStringLiteral("--history"), QStringLiteral("--days"), QStringLiteral("90")},
         QStringLiteral("--history --days 90 (table)"),
         perCell * 128LL + 1,
         {}},
        {"table_7",
         {exe, QStringLiteral("--history")},
         QStringLiteral("--history (table, 7 days)"),
         -1,
         {}},
        {"store_90",
         {exe, QStringLiteral("--history"), QStringLiteral("--json"), QStringLiteral("--days"),
          QStringLiteral("90"), QStringLiteral("--store"), QStringLiteral("München")},
         QStringLiteral("--history --json --days 90 --store München (2 of 16 stores)"),
         perCell * 16LL,
         {}},
        {"bare_loop_90",
         {QCoreApplication::applicationFilePath(), QStringLiteral("--bare-loop"), path,
          QString::number(since90, 'f', 3)},
         QStringLiteral("floor: bare forward-only QSqlQuery loop over the same rows, 90 days"),
         1,
         {}},
    };
    if (!sqlite3.isEmpty()) {
        cases.push_back(
            {"sqlite3_plain_90",
             {sqlite3, QStringLiteral("-readonly"), path, plainQuery.arg(since90, 0, 'f', 3)},
             QStringLiteral("floor: sqlite3 -readonly, the same rows unordered, 90 days"),
             perCell * 128LL,
             {}});
        cases.push_back(
            {"sqlite3_90",
             {sqlite3, QStringLiteral("-readonly"), path, rowsQuery.arg(since90, 0, 'f', 3)},
             QStringLiteral("floor: sqlite3 -readonly, the same rows, 90 days"),
             perCell * 128LL,
             {}});
        cases.push_back(
            {"sqlite3_7",
             {sqlite3, QStringLiteral("-readonly"), path, rowsQuery.arg(since7, 0, 'f', 3)},
             QStringLiteral("floor: sqlite3 -readonly, the same rows, 7 days"),
             -1,
             {}});
    }
    for (int round = 0; round < repeat; ++round) {
        for (const Case &c : cases) {
            const Child child =
                Spawner::run(c.arguments, c.environment.isEmpty() ? environment : c.environment);
            if (child.status != 0 || (c.lines >= 0 && child.lines != c.lines))
                Bench::fail(QStringLiteral("%1: status %2, %3 lines, expected %4")
                                .arg(QLatin1String(c.id))
                                .arg(child.status)
                                .arg(child.lines)
                                .arg(c.lines));
            Bench::note(QStringLiteral("%1: %2 lines, %3 bytes")
                            .arg(QLatin1String(c.id))
                            .arg(child.lines)
                            .arg(child.bytes));
            Bench::figure(
                (prefix + QLatin1String(c.id) + QStringLiteral("_ms")).toUtf8().constData(),
                child.ms, "ms", c.label + QStringLiteral(": spawn to exit"));
            Bench::figure(
                (prefix + QLatin1String(c.id) + QStringLiteral("_rss")).toUtf8().constData(),
                child.peakMiB, "MiB", c.label + QStringLiteral(": peak RSS"));
        }
    }
    return 0;
}
