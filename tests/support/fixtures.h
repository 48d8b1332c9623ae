#pragma once

#include <QByteArray>
#include <QString>

// Files under tests/fixtures.
namespace Fixtures {
QString path(const QString &name);
QByteArray read(const QString &name); // fails the running test when the file is missing
} // namespace Fixtures
