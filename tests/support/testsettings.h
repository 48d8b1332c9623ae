#pragma once

#include "model/appidentity.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Keeps a test's settings in `folder` (a temporary folder of the test's own), never in the
// user's, under the application's own organisation and name.
inline void useTestSettings(const QString &folder)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
}
