/*
 * Turns the snapshot of a finished refresh into a padded text table for people or a JSON document
 * for scripts, and answers whether a shown cell is available. The outputs get a cell's reading
 * through one lookup by store and variant, and judge its age against the snapshot's own time
 * instead of the clock, so they agree on its state. Whether a cell is shown is a separate
 * question, which callers ask beside its state. The functions keep nothing between calls. The
 * footer and the JSON take their store counts from the snapshot and don't count again.
 */
#include "report/onceoutput.h"

#include "display/cellstate.h"
#include "display/matrixlayout.h"
#include "model/variant.h"
#include "report/historyoutput.h"
#include "report/terminaltext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>

namespace OnceOutput {

using TerminalText::displayWidth;

namespace {

constexpr int gap = 2; // blanks between two columns

// ANSI colours: green for available, orange (256-colour palette) for stale.
constexpr char greenOn[] = "\x1b[32m";
constexpr char orangeOn[] = "\x1b[38;5;208m";
constexpr char colourOff[] = "\x1b[0m";

// The states a cell can take after a refresh (no refresh is running any more).
constexpr std::array<CellState, 4> finishedStates{CellState::noData, CellState::available,
                                                  CellState::notAvailable, CellState::stale};

// Looks the cell up by the key of store and variant; a cell without an entry gives an empty
// optional, which callers hand on to cellState() as it is.
std::optional<Reading> readingOf(const Snapshot &snapshot, const Store &store,
                                 const Variant &variant)
{
    const auto it = snapshot.pickups.constFind(readingKey(store, variant));
    if (it == snapshot.pickups.constEnd())
        return std::nullopt;
    return *it;
}

// `text` followed by blanks up to `width` display columns.
QString padded(const QString &text, int width)
{
    // A text wider than `width` is neither cut nor an error: the count of blanks stops at 0 and
    // the rest of the line moves right.
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

// ISO 8601 in UTC, or null for an instant that no date can show.
QJsonValue isoUtc(Instant instant)
{
    if (!Instants::isShowable(instant))
        return QJsonValue(QJsonValue::Null);
    return Instants::toDateTime(instant).toUTC().toString(Qt::ISODateWithMs);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    // A text that is set but empty stays an empty string; null stands only for one that is not
    // set.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QString stateName(CellState state)
{
    switch (state) {
    case CellState::available:
        return QStringLiteral("available");
    case CellState::notAvailable:
        return QStringLiteral("unavailable");
    case CellState::stale:
        return QStringLiteral("stale");
    // `checking` can't come from a finished refresh, but is listed so that the switch names each
    // state without a default and a compiler can warn when a new one is added.
    case CellState::checking:
    case CellState::noData:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace

bool isShown(const Snapshot &snapshot, const Store &store, const Variant &variant)
{
    // Without a set of cells nothing is filtered; a set that is present but empty hides each cell.
    return !snapshot.cells || snapshot.cells->contains(readingKey(store, variant));
}

CellState stateOf(const Snapshot &snapshot, const Store &store, const Variant &variant)
{
    // The state ignores isShown(), so a hidden cell can come back as available. `false` says that
    // no refresh is running.
    return cellState(readingOf(snapshot, store, variant), false, snapshot.now);
}

QString footer(const Snapshot &snapshot, const QLocale &locale)
{
    return QStringLiteral("Stand: %1 · %2 von %3 Stores mit Abholung")
        .arg(locale.toString(Instants::toDateTime(snapshot.checked), QLocale::ShortFormat))
        .arg(snapshot.availableStores)
        .arg(snapshot.storeCount);
}

QByteArray table(const Snapshot &snapshot, bool colour, const QLocale &locale)
{
    const std::vector<Variant> columns = MatrixLayout::columns();
    const QString storeHeader = QStringLiteral("APPLE STORE");

    // Widths from the whole catalogue and every state word, so that the layout is the same
    // whichever stores are printed and whatever they show.
    int cityWidth = 0, nameWidth = 0;
    for (const Store &store : Store::all()) {
        cityWidth = std::max(cityWidth, displayWidth(store.city));
        nameWidth = std::max(nameWidth, displayWidth(store.name));
    }
    // With cities up to 9 columns and names up to 18 this is max(9 + 2 + 18, 11) + 2 = 31. A row
    // then gives the city 11 columns and the name the remaining 20, its gap included.
    const int storeWidth = std::max(cityWidth + gap + nameWidth, displayWidth(storeHeader)) + gap;
    int cellWidth = 0;
    for (const CellState state : finishedStates)
        cellWidth = std::max(cellWidth, displayWidth(cellLook(state).text));
    for (const QString &storage : MatrixLayout::storages())
        cellWidth = std::max(cellWidth, displayWidth(storage));
    cellWidth += gap;
    // A colour's name spans the cells of its storage sizes: 3 sizes of 16 columns make 48. The
    // headings fit the rows only as long as columns() lists the variants colour by colour, with
    // the sizes in the order of storages().
    const int groupWidth = cellWidth * int(MatrixLayout::storages().size());

    QStringList lines;
    QString colours = padded(storeHeader, storeWidth);
    QString sizes = QString(storeWidth, u' ');
    for (const QString &name : MatrixLayout::colours()) {
        colours += padded(name, groupWidth);
        for (const QString &storage : MatrixLayout::storages())
            sizes += padded(storage, cellWidth);
    }
    lines << colours << sizes;

    for (const Store &store : snapshot.stores) {
        QString row = padded(store.city.toString(), cityWidth + gap);
        row += padded(store.name.toString(), storeWidth - cityWidth - gap);
        for (const Variant &variant : columns) {
            const CellState state = stateOf(snapshot, store, variant);
            const QString word =
                isShown(snapshot, store, variant) ? cellLook(state).text : QString();
            const char *on = !colour                         ? nullptr
                             : state == CellState::available ? greenOn
                             : state == CellState::stale     ? orangeOn
                                                             : nullptr;
            // The escapes take no columns: the padding is counted on the word alone.
            const QString blanks(cellWidth - displayWidth(word), u' ');
            // The blanks come after the reset code. Inside the coloured part they would be hidden
            // from the trimming below, which looks for blanks at the very end of a line.
            if (on)
                row += QLatin1String(on) + word + QLatin1String(colourOff) + blanks;
            else
                row += word + blanks;
        }
        lines << row;
    }
    if (snapshot.stores.empty())
        lines << QStringLiteral("Keine passenden Stores.");

    lines << QString() << footer(snapshot, locale);

    QByteArray out;
    // Trims the padding of the last column; the loop takes references because it shortens the
    // lines in place.
    for (QString &line : lines) {
        while (line.endsWith(u' '))
            line.chop(1);
        out += line.toUtf8() + '\n';
    }
    return out;
}

QByteArray json(const Snapshot &snapshot, QJsonDocument::JsonFormat format)
{
    const std::vector<Variant> columns = MatrixLayout::columns();
    QJsonArray stores;
    for (const Store &store : snapshot.stores) {
        QJsonArray variants;
        for (const Variant &variant : columns) {
            // A hidden variant is left out here, where the table keeps a blank cell. Readers must
            // therefore find variants by `id`, not by position; a store with none shown still
            // appears, with an empty array.
            if (!isShown(snapshot, store, variant))
                continue;
            const std::optional<Reading> reading = readingOf(snapshot, store, variant);
            QJsonObject cell{
                {QStringLiteral("id"), variant.id},
                {QStringLiteral("color"), variant.color},
                {QStringLiteral("storage"), variant.storage},
                {QStringLiteral("state"), stateName(cellState(reading, false, snapshot.now))},
                {QStringLiteral("text"), reading ? QJsonValue(reading->text) : QJsonValue()},
                {QStringLiteral("checked"), reading ? isoUtc(reading->checked) : QJsonValue()},
            };
            // A cell without history still gets both history members, as null. Only the state
            // `available` counts as available now, so a stale cell has no `availableSince` even if
            // its latest run was an available one.
            const auto history = snapshot.history.constFind(readingKey(store, variant));
            HistoryOutput::addMembers(
                cell,
                history == snapshot.history.constEnd() ? std::nullopt
                                                       : std::optional<CellHistory>(*history),
                cellState(reading, false, snapshot.now) == CellState::available);
            variants.append(cell);
        }
        const QUrl page = MatrixLayout::storePage(snapshot.shop, store);
        stores.append(QJsonObject{
            {QStringLiteral("id"), store.id.toString()},
            {QStringLiteral("city"), store.city.toString()},
            {QStringLiteral("name"), store.name.toString()},
            {QStringLiteral("zip"), store.zip.toString()},
            {QStringLiteral("url"), page.isEmpty() ? QJsonValue() : QJsonValue(page.toString())},
            {QStringLiteral("variants"), variants},
        });
    }
    QJsonArray failures;
    for (const RefreshFailures::Group &group : snapshot.failures.groups) {
        failures.append(QJsonObject{
            {QStringLiteral("reason"), group.failure.key()},
            {QStringLiteral("count"), group.count},
            {QStringLiteral("detail"), group.failure.text()},
        });
    }
    // Stores or cells not asked at all form no group of their own in the snapshot, so the count is
    // added as a last entry: two groups and a count of 5 give three entries. A count of 0 adds
    // none.
    if (snapshot.failures.notQueried > 0) {
        failures.append(QJsonObject{
            {QStringLiteral("reason"), QStringLiteral("notQueried")},
            {QStringLiteral("count"), snapshot.failures.notQueried},
            {QStringLiteral("detail"), QStringLiteral("nicht ausgeführt")},
        });
    }
    const QJsonObject document{
        {QStringLiteral("checked"), isoUtc(snapshot.checked)},
        {QStringLiteral("complete"), snapshot.complete},
        {QStringLiteral("notice"), textOrNull(snapshot.notice)},
        {QStringLiteral("failures"), failures},
        {QStringLiteral("availableStores"), snapshot.availableStores},
        {QStringLiteral("stores"), stores},
    };
    // The indented format already ends in a line feed, the compact one doesn't; the check makes
    // both end in exactly one.
    QByteArray out = QJsonDocument(document).toJson(format);
    if (!out.endsWith('\n'))
        out += '\n';
    return out;
}

// Stops at the first hit. A stale cell doesn't count, nor does a hidden one, which is why
// isShown() is asked as well; without stores the answer is false.
bool anyAvailable(const Snapshot &snapshot)
{
    for (const Store &store : snapshot.stores) {
        for (const Variant &variant : Variant::all()) {
            if (isShown(snapshot, store, variant) &&
                stateOf(snapshot, store, variant) == CellState::available)
                return true;
        }
    }
    return false;
}

} // namespace OnceOutput
