#include "service/diagnostics.h"

#include "model/appidentity.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cstdio>

namespace Diagnostics {

QString prefix()
{
    return QString::fromLatin1(AppIdentity::executable) + QStringLiteral(": ");
}

const QLoggingCategory &category()
{
    // Never destroyed: the statics' destruction at the program's end leaves it in place.
    static const QLoggingCategory *const lines =
        new QLoggingCategory("abholscout.diagnostics", QtWarningMsg);
    return *lines;
}

QString keepOnRule()
{
    return QStringLiteral("abholscout.diagnostics.warning=true");
}

void write(const QString &text)
{
    const QString start = prefix();
    QByteArray bytes;
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : std::as_const(lines)) {
        if (!line.startsWith(start))
            bytes += start.toUtf8();
        bytes += line.toUtf8() + '\n';
    }
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void say(const QString &text)
{
    if (category().isWarningEnabled())
        write(text);
}

bool sayOnce(const QString &key, const QString &text)
{
    // A mutex without a destructor and a set never freed: usable to the very end.
    static QBasicMutex lock;
    static QSet<QString> *const said = new QSet<QString>;
    {
        const QMutexLocker locker(&lock);
        if (said->contains(key))
            return false;
        said->insert(key);
    }
    say(text);
    return true;
}

} // namespace Diagnostics
