/*
 * Finds fixtures below a folder fixed at compile time and reads them whole.
 */
#include "support/fixtures.h"

#include <QFile>
#include <QTest>

namespace Fixtures {

QString path(const QString &name)
{
    return QStringLiteral(ABHOLSCOUT_FIXTURE_DIR "/") + name;
}

QByteArray read(const QString &name)
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        // qFail records the failure and returns, so the caller goes on with empty bytes.
        QTest::qFail(qPrintable(QStringLiteral("missing fixture ") + name), __FILE__, __LINE__);
        return {};
    }
    return file.readAll();
}

} // namespace Fixtures
