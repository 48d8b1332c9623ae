/*
 * Turns a catalogue's sales start, counts and colour and size lists into German display text. The
 * date functions all pass through inGermany(), so the zone and its fallback are decided in one
 * place and the machine's own zone does not show. The functions keep no state.
 */
#include "display/cataloguetext.h"

#include <QLocale>
#include <QTimeZone>

#include <array>

namespace CatalogueText {

QDateTime inGermany(Instant at)
{
    QTimeZone germany(QByteArrayLiteral("Europe/Berlin"));
    if (!germany.isValid()) // no time zone data: the offset that the sales start is given in
        germany = QTimeZone(2 * 3600);
    return Instants::toDateTime(at).toTimeZone(germany);
}

QString date(Instant at)
{
    return inGermany(at).toString(QStringLiteral("dd.MM.yyyy"));
}

QString shortDate(Instant at)
{
    return inGermany(at).toString(QStringLiteral("dd.MM."));
}

QString dayAndMonth(Instant at)
{
    // The locale is fixed to German so that the month's name does not follow the system's
    // language; the purely numeric patterns need none.
    return QLocale(QLocale::German, QLocale::Germany).toString(inGermany(at), u"d. MMMM");
}

QString dateAndTime(Instant at)
{
    // The quotes keep the words literal: without them the "m" of "um" and the "h" of "Uhr" would
    // be read as minutes and hours.
    return inGermany(at).toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm 'Uhr'"));
}

QString countWord(qsizetype count)
{
    static constexpr std::array<QStringView, 11> words{u"zwei",  u"drei",   u"vier", u"fünf",
                                                       u"sechs", u"sieben", u"acht", u"neun",
                                                       u"zehn",  u"elf",    u"zwölf"};
    // The table starts at two, so 2 takes words[0] and 12 takes words[10]; 0, 1 and negative
    // counts fall through to digits.
    if (count >= 2 && count <= 12)
        return words[std::size_t(count - 2)].toString();
    return QString::number(count);
}

QString twoDigits(qsizetype count)
{
    return QStringLiteral("%1").arg(count, 2, 10, QLatin1Char('0'));
}

QString range(const Catalogue &catalogue)
{
    QString sizes;
    if (!catalogue.sizes.isEmpty()) {
        sizes = catalogue.sizes.front();
        // Relies on the catalogue listing its sizes from smallest to largest; nothing is sorted
        // here.
        if (catalogue.sizes.size() > 1)
            sizes += QStringLiteral(" bis ") + catalogue.sizes.back();
    }
    return catalogue.colours.join(QStringLiteral(" & ")) + QStringLiteral(" · ") + sizes;
}

} // namespace CatalogueText
