#pragma once

#include "model/appidentity.h"
#include "tracker/settingsfiles.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QString>

// Keeps a test's settings in `folder` (a temporary folder of the test's own), never in the
// user's, under the application's own organisation and name.
inline void useTestSettings(const QString &folder)
{
    QStandardPaths::setTestModeEnabled(true);
    SettingsFiles::setUserFolder(folder);
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
}
