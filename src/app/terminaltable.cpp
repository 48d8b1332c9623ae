/*
 * Lays out the store and variant table for a terminal of a given width. fitted() renders the full
 * table, measures it with widthOf() and falls back to compact(), which fixes its column widths
 * first and then builds header, rows, legend and footer from them. All widths are display columns,
 * not characters or bytes, and colour escapes are kept out of every measurement; otherwise the
 * columns would drift apart.
 */
#include "app/terminaltable.h"

#include "display/cellstate.h"
#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "report/terminaltext.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>

namespace TerminalTable {

namespace {

using TerminalText::displayWidth;

constexpr int storeGap = 2; // blanks after the store column
constexpr int cellGap = 1;  // blanks after each cell
constexpr int groupGap = 1; // one more blank after each colour group but the last

// The same escapes as the full table: green for available, orange for stale.
constexpr char greenOn[] = "\x1b[32m";
constexpr char orangeOn[] = "\x1b[38;5;208m";
constexpr char colourOff[] = "\x1b[0m";

// compact() also measures the marks of these states for its cell width. The checking state is
// absent because it shares the mark of noData.
constexpr std::array<CellState, 4> legendOrder{CellState::available, CellState::notAvailable,
                                               CellState::noData, CellState::stale};

QString mark(CellState state, bool unicode)
{
    switch (state) {
    case CellState::available:
        return unicode ? QStringLiteral("✓") : QStringLiteral("+");
    case CellState::notAvailable:
        return unicode ? QStringLiteral("·") : QStringLiteral("-");
    case CellState::stale:
        return QStringLiteral("~");
    case CellState::checking:
    case CellState::noData:
        break;
    }
    return QStringLiteral("?");
}

QString coloured(const QString &text, CellState state, bool colour)
{
    // A null `on` means no escapes at all, so plain output never gets a stray reset.
    const char *on = !colour                         ? nullptr
                     : state == CellState::available ? greenOn
                     : state == CellState::stale     ? orangeOn
                                                     : nullptr;
    return on ? QLatin1String(on) + text + QLatin1String(colourOff) : text;
}

// Text wider than `width` is returned whole; callers that need a limit use cut() first.
QString padded(const QString &text, int width)
{
    return text + QString(std::max(0, width - displayWidth(text)), u' ');
}

// "256 GB" -> "256G", "1 TB" -> "1T".
QString shortStorage(QString storage)
{
    storage.remove(u' ');
    if (storage.endsWith(u'B'))
        storage.chop(1);
    return storage;
}

// `text` cut to at most `width` display columns, ending in an ellipsis when cut.
QString cut(const QString &text, int width, bool unicode)
{
    if (displayWidth(text) <= width)
        return text;
    const QString ellipsis = unicode ? QStringLiteral("…") : QStringLiteral(".");
    // The ellipsis takes its share of the width first: at width 12 with a one-column ellipsis, 11
    // columns are left for text.
    const int room = width - displayWidth(ellipsis);
    QString result;
    // Whole characters (a surrogate pair or a base with its marks never split).
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars.at(i);
        // The whole prefix is measured again each time, since a combining mark adds a character
        // but no column.
        const QString next = result + QString::fromUcs4(&c, 1);
        if (displayWidth(next) > room)
            break;
        result = next;
    }
    // A cut right after a word would otherwise leave a blank before the ellipsis.
    while (result.endsWith(u' '))
        result.chop(1);
    return result + ellipsis;
}

} // namespace

int widthOf(const QByteArray &table)
{
    // Matches only the sequences that end in "m", the kind coloured() adds.
    static const QRegularExpression escape(QStringLiteral("\x1b\\[[0-9;]*m"));
    int widest = 0;
    for (const QString &line : QString::fromUtf8(table).split(u'\n'))
        widest = std::max(widest, displayWidth(QString(line).remove(escape)));
    return widest;
}

QByteArray compact(const OnceOutput::Snapshot &snapshot, bool colour, int columns,
                   bool unicodeMarks, const QLocale &locale)
{
    const std::vector<Variant> variants = MatrixLayout::columns();
    const auto &colourNames = MatrixLayout::colours();
    const auto &storages = MatrixLayout::storages();
    const QString storeHeader = QStringLiteral("APPLE STORE");
    const int groups = int(colourNames.size());
    const int perGroup = int(storages.size());

    // The store column from the whole catalogue, so that the layout does not depend on which
    // stores are printed.
    int placeWidth = displayWidth(storeHeader);
    for (const Store &store : Store::all())
        placeWidth = std::max(placeWidth, displayWidth(NotificationText::place(store)));

    // Sizes as written in the full table when that leaves every place whole, else shortened.
    const auto cellsWidth = [&](const QStringList &labels) {
        // A cell is as wide as its widest label or mark, plus the gap: "256 GB" gives 6 + 1 = 7
        // columns, "256G" gives 4 + 1 = 5.
        int cell = 0;
        for (const QString &label : labels)
            cell = std::max(cell, displayWidth(label));
        for (const CellState state : legendOrder)
            cell = std::max(cell, displayWidth(mark(state, unicodeMarks)));
        return cell + cellGap;
    };
    QStringList labels(storages.begin(), storages.end());
    int cellWidth = cellsWidth(labels);
    const auto needed = [&](int cell) {
        // Gaps stand between groups only; the blank after the last group is trimmed at the end and
        // so not counted.
        return placeWidth + storeGap + cell * int(variants.size()) + groupGap * (groups - 1);
    };
    if (needed(cellWidth) > columns) {
        for (QString &label : labels)
            label = shortStorage(label);
        cellWidth = cellsWidth(labels);
    }
    const int cellsTotal = cellWidth * int(variants.size()) + groupGap * (groups - 1);
    // The store column takes what the cells leave, but no more than its longest place needs and no
    // less than the minimum. With 8 cells of 5 columns in two groups the cells take 41: a terminal
    // of 60 leaves at most 19, and one of 50 leaves 9, raised to 12.
    const int storeWidth =
        std::max(minimumStoreColumn, std::min(placeWidth + storeGap, columns - cellsTotal));
    const int groupWidth = cellWidth * perGroup + groupGap;

    QStringList lines;
    QString colourLine = padded(storeHeader, storeWidth);
    QString sizeLine(storeWidth, u' ');
    for (int g = 0; g < groups; ++g) {
        colourLine += padded(colourNames.at(std::size_t(g)), groupWidth);
        for (int s = 0; s < perGroup; ++s)
            sizeLine += padded(labels.at(s), cellWidth);
        sizeLine += QString(groupGap, u' ');
    }
    lines << colourLine << sizeLine;

    for (const Store &store : snapshot.stores) {
        // Cut to the column without its gap, so that even a shortened place keeps its blanks
        // before the first mark.
        QString row = padded(
            cut(NotificationText::place(store), storeWidth - storeGap, unicodeMarks), storeWidth);
        for (std::size_t c = 0; c < variants.size(); ++c) {
            const Variant &variant = variants.at(c);
            if (!OnceOutput::isShown(snapshot, store, variant)) {
                // A cell that was filtered out stays blank at full width, which keeps the later
                // marks under their headers.
                row += QString(cellWidth, u' ');
            } else {
                const CellState state = OnceOutput::stateOf(snapshot, store, variant);
                const QString text = mark(state, unicodeMarks);
                // The padding is measured on the bare mark and added after the escapes, so
                // coloured and plain rows line up alike.
                row +=
                    coloured(text, state, colour) + QString(cellWidth - displayWidth(text), u' ');
            }
            // Relies on the variants coming colour by colour; with four sizes the gap follows
            // cells 4 and 8.
            if ((c + 1) % std::size_t(perGroup) == 0)
                row += QString(groupGap, u' ');
        }
        lines << row;
    }
    // Headers, legend and footer are printed even when no store is left.
    if (snapshot.stores.empty())
        lines << QStringLiteral("Keine passenden Stores.");

    QStringList legend;
    for (const CellState state : legendOrder)
        legend << coloured(mark(state, unicodeMarks), state, colour) + u' ' + cellLook(state).text;
    lines << QString() << legend.join(QStringLiteral("   "))
          << OnceOutput::footer(snapshot, locale);

    QByteArray out;
    for (QString &line : lines) {
        // Drops the padding of the last column and the last group's gap, which could push a line
        // past the width that was reckoned above.
        while (line.endsWith(u' '))
            line.chop(1);
        out += line.toUtf8() + '\n';
    }
    return out;
}

QByteArray fitted(const OnceOutput::Snapshot &snapshot, bool colour, int columns, bool unicodeMarks,
                  const QLocale &locale)
{
    QByteArray full = OnceOutput::table(snapshot, colour, locale);
    // A table exactly as wide as the terminal still counts as fitting.
    if (widthOf(full) <= columns)
        return full;
    return compact(snapshot, colour, columns, unicodeMarks, locale);
}

} // namespace TerminalTable
