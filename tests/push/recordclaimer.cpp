// tst_pushrecord's second process: claims cells in the shared record, one edit each, as a
// process of the account that finds them would, and prints each cell it got, one per line.
// recordclaimer CACHE TARGET NOW KEY... (NOW in seconds since 2001)

#include "push/pushrecord.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    const QString cache = arguments.at(1);
    const QByteArray target = arguments.at(2).toLatin1();
    const Instant now = Instants::fromSeconds(arguments.at(3).toDouble());
    for (const QString &key : arguments.mid(4)) {
        QStringList claimed;
        const bool written = PushRecord::edit(cache, [&](PushRecord::State &state) {
            claimed = state.claim(target, {{key, now}}, now);
        });
        if (!written)
            return 1;
        for (const QString &cell : std::as_const(claimed))
            std::printf("%s\n", qPrintable(cell));
        std::fflush(stdout);
    }
    return 0;
}
