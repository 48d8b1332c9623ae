/*
 * Writes the text of a notification about available cells. of() makes one line per cell, counts
 * the distinct stores and passes both to compose(), which words the summary and caps the list;
 * of() then adds the source. The shop's wording is shortened by shopText() before it joins a line,
 * while the shop page and the sound keep their defaults here.
 */
#include "display/notificationtext.h"

#include "model/catalogue.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace {

// Line breaks and other control characters become spaces: a line stays one line.
QString oneLine(QString text)
{
    // Each character is replaced one for one, so runs of blanks remain; shopText() collapses them
    // afterwards.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

} // namespace

namespace NotificationText {

QString place(const Store &store)
{
    if (store.name == store.city)
        return store.city.toString();
    return store.city.toString() + u' ' + store.name.toString();
}

QString line(const Store &store, const Variant &variant)
{
    return oneLine(place(store) + QStringLiteral(": ") + variant.color + u' ' + variant.storage);
}

QString shopText(const QString &text)
{
    // oneLine() comes first because simplified() collapses only white space: control characters
    // must already be spaces to be merged with their neighbours.
    const QString plain = oneLine(text).simplified();
    // Counted and cut by grapheme clusters: a letter with its accents or an emoji stays whole.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, plain);
    // With maxShopText at 40, the cut is noted after character 39. A text of exactly 40 is
    // returned whole; the 41st character triggers the cut, giving 39 plus "…", 40 in all. The cut
    // is thus always set before it is used, and trimming avoids a blank before the "…".
    qsizetype cut = -1; // where the first maxShopText - 1 characters end
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        ++count;
        if (count == maxShopText - 1)
            cut = graphemes.position();
        if (count > maxShopText)
            return plain.left(cut).trimmed() + u'…';
    }
    return plain;
}

QString line(const Store &store, const Variant &variant, const Reading &reading)
{
    const QString said = shopText(reading.text);
    if (said.isEmpty())
        return line(store, variant);
    return line(store, variant) + QStringLiteral(" – ") + said;
}

Announcement compose(const QStringList &lines, int stores)
{
    Announcement announcement;
    const qsizetype count = lines.size();
    const QString summary = Catalogue::standard().product + QStringLiteral(" abholbar");
    // A single line means a single store, so the summary needs no numbers and `stores` is not
    // read.
    if (count == 1) {
        announcement.summary = summary;
    } else {
        announcement.summary =
            summary + QStringLiteral(": %1 Treffer in %2")
                          .arg(count)
                          .arg(stores == 1 ? QStringLiteral("1 Store")
                                           : QStringLiteral("%1 Stores").arg(stores));
    }
    // The summary counts all lines, the list only the first maxLines: seven lines give five and
    // "und 2 weitere", six entries in all.
    announcement.lines = lines.mid(0, maxLines);
    if (count > maxLines)
        announcement.lines.append(QStringLiteral("und %1 weitere").arg(count - maxLines));
    return announcement;
}

Announcement of(const NewlyAvailable &found)
{
    QStringList lines;
    QSet<QString> stores;
    lines.reserve(qsizetype(found.cells.size()));
    for (const NewlyAvailable::Cell &cell : found.cells) {
        lines.append(line(cell.store, cell.variant, cell.reading));
        // A set of ids, so that two variants at one store count as two lines but one store.
        stores.insert(cell.store.id.toString());
    }
    Announcement announcement = compose(lines, int(stores.size()));
    announcement.source = found.source;
    return announcement;
}

} // namespace NotificationText
