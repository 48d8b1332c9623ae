// Shows the history window of one store with a realistic week and saves it as a PNG, for the
// documentation and for looking at it. Usage:
//   abholscout-history-screenshot [--day] [--hold SECONDS] [output.png]
// (default docs/history.png; the 7-day view unless --day). With --hold the window stays open
// that long instead of being saved (for a screenshot of the whole screen under X). The week is
// generated, seeded, into a history file in a temporary folder: the app open from 07:30 to
// 23:00 every day and refreshing every five minutes, deliveries most mornings before nine that
// sell out within the hour, and now and then a return in the afternoon.

#include "history/history.h"
#include "model/store.h"
#include "model/variant.h"
#include "ui/historywindow.h"
#include "ui/style.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Wednesday 18:30: the week runs from last Wednesday's evening to now.
const QDateTime nowLocal(QDate(2026, 11, 4), QTime(18, 30));

void writeWeek(const QString &path, const QString &storeId)
{
    QRandomGenerator random(7);
    HistoryDatabase database(path);
    const Instant now = Instants::fromDateTime(nowLocal);
    // Per variant: the chance of a morning delivery and of an afternoon return.
    const double morning[] = {0.35, 0.6, 0.5, 0.8, 0.3, 0.55, 0.45, 0.7};
    for (int daysBack = 7; daysBack >= 0; --daysBack) {
        const QDate date = nowLocal.date().addDays(-daysBack);
        const Instant open = Instants::fromDateTime(QDateTime(date, QTime(7, 30)));
        const Instant close = Instants::fromDateTime(QDateTime(date, QTime(23, 0)));
        struct Stretch
        {
            Instant from, to;
        };
        std::vector<std::vector<Stretch>> stock(Variant::all().size());
        for (std::size_t v = 0; v < stock.size(); ++v) {
            if (random.generateDouble() < morning[v]) {
                const Instant from = Instants::fromDateTime(
                    QDateTime(date, QTime(7, 40).addSecs(random.bounded(80) * 60)));
                stock[v].push_back({from, from + Seconds(60.0 * (8 + random.bounded(55)))});
            }
            if (random.generateDouble() < 0.25) {
                const Instant from = Instants::fromDateTime(
                    QDateTime(date, QTime(13, 0).addSecs(random.bounded(360) * 60)));
                stock[v].push_back({from, from + Seconds(60.0 * (5 + random.bounded(25)))});
            }
        }
        for (Instant at = open; at <= close && at <= now; at += Seconds(300)) {
            if (random.bounded(40) == 0)
                continue; // a failed query
            QList<Observation> observations;
            for (std::size_t v = 0; v < stock.size(); ++v) {
                bool available = false;
                for (const Stretch &stretch : stock[v])
                    available = available || (at >= stretch.from && at < stretch.to);
                observations.append({storeId, Variant::all()[v].id, available, at});
            }
            database.record(observations, at);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool day = arguments.removeAll(QStringLiteral("--day")) > 0;
    int hold = 0;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--hold"));
        at >= 0 && at + 1 < arguments.size()) {
        hold = arguments.at(at + 1).toInt();
        arguments.remove(at, 2);
    }
    const QString output =
        arguments.isEmpty() ? QStringLiteral("docs/history.png") : arguments.first();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    const Store *store = &Store::all().front();
    for (const Store &candidate : Store::all()) {
        if (candidate.id == u"rosen")
            store = &candidate;
    }
    writeWeek(path, store->id.toString());

    History history(path);
    const Instant now = Instants::fromDateTime(nowLocal);
    HistoryWindow window(history, *store, [now] { return now; });
    window.setAttribute(Qt::WA_DeleteOnClose, false); // on the stack here; quitting closes it
    QSignalSpy shown(&window, &HistoryWindow::runsShown);
    window.setSpan(day ? HistoryWindow::Span::day : HistoryWindow::Span::week);
    window.show();
    while (!window.loaded())
        shown.wait(5000);
    // The newest stretch of the first row in focus, as after a Tab into the timelines.
    window.rows().front()->setFocus();
    if (hold > 0) {
        QTimer::singleShot(hold * 1000, &app, &QApplication::quit);
        return app.exec();
    }
    QApplication::processEvents();
    if (!window.grab().save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(QDir::toNativeSeparators(output)));
        return 1;
    }
    return 0;
}
