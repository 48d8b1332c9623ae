#include "display/notificationtext.h"

#include "model/store.h"
#include "model/variant.h"

namespace {

// Line breaks and other control characters become spaces: a line stays one line.
QString oneLine(QString text)
{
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

Announcement compose(const QStringList &lines)
{
    Announcement announcement;
    const qsizetype count = lines.size();
    announcement.summary = count == 1
                               ? QStringLiteral("iPhone Duo abholbar")
                               : QStringLiteral("iPhone Duo abholbar: %1 Angebote").arg(count);
    announcement.lines = lines.mid(0, maxLines);
    if (count > maxLines)
        announcement.lines.append(QStringLiteral("und %1 weitere").arg(count - maxLines));
    return announcement;
}

Announcement of(const NewlyAvailable &found)
{
    QStringList lines;
    lines.reserve(qsizetype(found.cells.size()));
    for (const NewlyAvailable::Cell &cell : found.cells)
        lines.append(line(cell.store, cell.variant));
    Announcement announcement = compose(lines);
    announcement.source = found.source;
    return announcement;
}

} // namespace NotificationText
