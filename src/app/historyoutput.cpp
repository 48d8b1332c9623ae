#include "app/historyoutput.h"

#include "app/commandline.h"
#include "app/onceoutput.h"
#include "display/storefilter.h"
#include "history/historytext.h"
#include "model/variant.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

QString isoUtc(Instant instant)
{
    return Instants::toDateTime(instant).toUTC().toString(Qt::ISODateWithMs);
}

const Store *storeOf(const QString &id)
{
    for (const Store &store : Store::all()) {
        if (store.id == id)
            return &store;
    }
    return nullptr;
}

const Variant *variantOf(const QString &id)
{
    for (const Variant &variant : Variant::all()) {
        if (variant.id == id)
            return &variant;
    }
    return nullptr;
}

QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - OnceOutput::displayWidth(text)), u' ');
}

} // namespace

namespace HistoryOutput {

std::vector<HistoryRun> ordered(std::vector<HistoryRun> runs, const std::vector<Store> &stores)
{
    QHash<QString, int> storeRank, variantRank;
    for (std::size_t i = 0; i < stores.size(); ++i)
        storeRank.insert(stores[i].id.toString(), int(i));
    for (std::size_t i = 0; i < Variant::all().size(); ++i)
        variantRank.insert(Variant::all()[i].id, int(i));
    std::erase_if(runs, [&](const HistoryRun &run) {
        return !storeRank.contains(run.store) || !variantRank.contains(run.variant);
    });
    std::stable_sort(runs.begin(), runs.end(), [&](const HistoryRun &a, const HistoryRun &b) {
        const auto key = [&](const HistoryRun &run) {
            return std::tuple(storeRank.value(run.store), variantRank.value(run.variant),
                              run.first);
        };
        return key(a) < key(b);
    });
    return runs;
}

QByteArray table(const std::vector<HistoryRun> &runs, int days, const QLocale &locale)
{
    if (runs.empty())
        return QStringLiteral("Kein Verlauf in den letzten %1 Tagen.\n").arg(days).toUtf8();
    const QString dateTime = locale.dateTimeFormat(QLocale::ShortFormat);
    QList<QStringList> rows{{QStringLiteral("Store"), QStringLiteral("Variante"),
                             QStringLiteral("Zustand"), QStringLiteral("Von"),
                             QStringLiteral("Bis"), QStringLiteral("Dauer")}};
    for (const HistoryRun &run : runs) {
        const Store *store = storeOf(run.store);
        const Variant *variant = variantOf(run.variant);
        rows.append({store ? QStringLiteral("%1 %2").arg(store->city, store->name) : run.store,
                     variant ? variant->color + u' ' + variant->storage : run.variant,
                     run.available ? QStringLiteral("abholbar") : QStringLiteral("nicht abholbar"),
                     locale.toString(Instants::toDateTime(run.first), dateTime),
                     locale.toString(Instants::toDateTime(run.last), dateTime),
                     HistoryText::duration(run.last - run.first)});
    }
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], OnceOutput::displayWidth(row[i]));
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? padded(row[i], widths[i] + 2) : row[i];
        out += line + u'\n';
    }
    return out.toUtf8();
}

QByteArray jsonLines(const std::vector<HistoryRun> &runs)
{
    QByteArray out;
    for (const HistoryRun &run : runs) {
        const Store *store = storeOf(run.store);
        const Variant *variant = variantOf(run.variant);
        const QJsonObject line{
            {QStringLiteral("store"), run.store},
            {QStringLiteral("city"), store ? QJsonValue(store->city.toString()) : QJsonValue()},
            {QStringLiteral("name"), store ? QJsonValue(store->name.toString()) : QJsonValue()},
            {QStringLiteral("variant"), run.variant},
            {QStringLiteral("color"), variant ? QJsonValue(variant->color) : QJsonValue()},
            {QStringLiteral("storage"), variant ? QJsonValue(variant->storage) : QJsonValue()},
            {QStringLiteral("available"), run.available},
            {QStringLiteral("from"), isoUtc(run.first)},
            {QStringLiteral("to"), isoUtc(run.last)},
            {QStringLiteral("seconds"), qint64(std::llround((run.last - run.first).count()))},
        };
        out += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return out;
}

void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow)
{
    const bool since = availableNow && cell && cell->latest && cell->latest->available;
    variant.insert(QStringLiteral("lastAvailable"),
                   cell && cell->lastAvailable ? QJsonValue(isoUtc(cell->lastAvailable->last))
                                               : QJsonValue());
    variant.insert(QStringLiteral("availableSince"),
                   since ? QJsonValue(isoUtc(cell->latest->first)) : QJsonValue());
}

HistorySummary recordRefresh(const ReadingMap &pickups, Instant now)
{
    HistoryDatabase database(HistoryDatabase::defaultPath());
    const HistoryProblem problem = database.record(HistoryDatabase::observations(pickups), now);
    HistoryDatabase::reportOnce(problem, HistoryDatabase::problemText(problem, database.path(),
                                                                      database.movedAside(),
                                                                      database.detail()));
    return database.isOpen() ? database.summary() : HistorySummary();
}

int run(int argc, char **argv, const CommandLine &options)
{
    QCoreApplication app(argc, argv); // Qt SQL loads its driver through the application
    const QString path = HistoryDatabase::defaultPath();
    const Instant now = Instants::systemClock()();
    std::vector<HistoryRun> runs;
    if (QFileInfo::exists(path)) {
        HistoryDatabase database(path);
        HistoryProblem problem = HistoryProblem::none;
        runs = database.runs({}, now - Seconds(options.days * 86400.0), &problem);
        if (problem != HistoryProblem::none) {
            HistoryDatabase::reportOnce(problem, HistoryDatabase::problemText(problem, path,
                                                                              database.movedAside(),
                                                                              database.detail()));
            if (problem != HistoryProblem::corrupt && !database.isOpen())
                return 1;
        }
    }
    const std::vector<Store> stores =
        StoreFilter::shown(Radar::displayOrder(), options.store, false, now, {});
    runs = ordered(std::move(runs), stores);
    const QByteArray out = options.json ? jsonLines(runs) : table(runs, options.days);
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace HistoryOutput
