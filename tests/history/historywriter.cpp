// historywriter PATH FROM STEP COUNT: records COUNT refreshes in which every catalogue cell is
// available, the first at FROM seconds (since 2001), one each STEP seconds, all written at the
// instant after the last (one clock for all writers, however fast each goes through its
// refreshes); exits 1 at the first problem, saying it on standard error. historywriter --hold PATH:
// takes the file's write lock, prints "held", and keeps it until its standard input closes.
#include "history/historydatabase.h"
#include "model/store.h"
#include "model/variant.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--hold")) {
        HistoryDatabase database(args[1]);
        if (database.open() != HistoryProblem::none)
            return 1;
        QSqlDatabase lock =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("hold"));
        lock.setDatabaseName(args[1]);
        if (!lock.open() || !QSqlQuery(lock).exec(QStringLiteral("BEGIN EXCLUSIVE")))
            return 1;
        std::puts("held");
        std::fflush(stdout);
        while (std::fgetc(stdin) != EOF) {
        }
        QSqlQuery(lock).exec(QStringLiteral("ROLLBACK"));
        return 0;
    }
    if (args.size() != 4)
        return 2;
    HistoryDatabase database(args[0]);
    const double from = args[1].toDouble(), step = args[2].toDouble();
    const int count = args[3].toInt();
    const Instant now = Instants::fromSeconds(from + count * step);
    for (int i = 0; i < count; ++i) {
        const Instant at = Instants::fromSeconds(from + i * step);
        QList<Observation> observations;
        for (const Store &store : Store::all()) {
            for (const Variant &variant : Variant::all())
                observations.append({store.id.toString(), variant.id, true, at});
        }
        const HistoryProblem problem = database.record(observations, now);
        if (problem != HistoryProblem::none) {
            std::fprintf(stderr, "%s\n",
                         HistoryDatabase::problemText(problem, args[0], {}, database.detail())
                             .toLocal8Bit()
                             .constData());
            return 1;
        }
    }
    return 0;
}
