#include "service/shopaddress.h"

#include <QFile>
#include <QMetaType>
#include <QSettings>
#include <QStringList>

namespace {

// The text of a setting as its file has it. QSettings reads an unquoted value with a comma as
// a list (and a few other forms as other types), and the value of such a variant as a string
// is empty: the line itself is the text that the user wrote.
QString writtenText(const QSettings &settings, const QString &key, const QVariant &value)
{
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return value.toString();
    QFile file(settings.fileName());
    if (settings.format() == QSettings::IniFormat || file.fileName().endsWith(u".conf") ||
        file.fileName().endsWith(u".ini")) {
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            bool general = true; // keys before any section belong to [General]
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(u'[')) {
                    general = line.compare(u"[General]", Qt::CaseInsensitive) == 0;
                    continue;
                }
                const qsizetype equals = line.indexOf(u'=');
                if (general && equals > 0 && line.left(equals).trimmed() == key)
                    return line.mid(equals + 1).trimmed();
            }
        }
    }
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u", ");
    return value.toString();
}

// The embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069): shown raw, they
// reorder the rest of the line on a terminal, so a value could make a message read otherwise.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

std::optional<QUrl> ShopAddress::parse(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<ShopAddress> ShopAddress::configured(QString *problem)
{
    ShopAddress address;
    if (qEnvironmentVariableIsSet(environmentVariable)) {
        address.source = QString::fromLatin1(environmentVariable);
        address.rawText = qEnvironmentVariable(environmentVariable);
    } else {
        const QSettings settings;
        const QVariant value = settings.value(QLatin1String(settingsKey));
        if (value.isValid()) {
            address.source = QString::fromLatin1(settingsKey);
            address.rawText = writtenText(settings, address.source, value);
        } else {
            address.source = QStringLiteral("default");
            address.rawText = QString::fromLatin1(defaultAddress);
        }
    }
    const std::optional<QUrl> url = parse(address.rawText);
    if (!url) {
        if (problem) {
            *problem = QStringLiteral("abholscout: %1 ist keine absolute http- oder "
                                      "https-Adresse mit Host: \"%2\"")
                           .arg(address.source, printable(address.rawText));
        }
        return std::nullopt;
    }
    address.url = *url;
    return address;
}

QUrl ShopAddress::withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl ShopAddress::linkTo(const QUrl &base, const QString &path)
{
    return withPath(base, path).adjusted(QUrl::RemoveUserInfo);
}

QString ShopAddress::printable(const QString &text)
{
    QString result;
    for (const QChar c : text) {
        if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\r')
            result += QLatin1String("\\r");
        else if (c == u'\t')
            result += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator || isBidiControl(c))
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}
