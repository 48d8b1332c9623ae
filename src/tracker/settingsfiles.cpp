#include "tracker/settingsfiles.h"

#include "model/appidentity.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Set once, at the start or by a test before its first QSettings.
QString &userFolder()
{
    static QString folder;
    return folder;
}

// Where keepFromUnfitFiles() put the settings of this run.
std::unique_ptr<QTemporaryDir> &privateFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

void setPaths(const QString &folder, bool systemToo)
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder);
        if (systemToo)
            QSettings::setPath(format, QSettings::SystemScope, folder);
    }
}

bool fitToRead(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true; // nothing to open (a dangling link included)
    return info.isFile() && info.size() <= SettingsFiles::maxBytes;
}

} // namespace

namespace SettingsFiles {

void setUserFolder(const QString &folder)
{
    userFolder() = folder;
    setPaths(folder, false);
}

QStringList paths()
{
    QStringList folders;
    if (privateFolder()) {
        folders.append(privateFolder()->isValid() ? privateFolder()->path()
                                                  : QStringLiteral("/dev/null"));
    } else {
        folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        const QString user =
            userFolder().isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                : userFolder();
        folders.removeAll(user);
        folders.prepend(user);
    }
    const QString name = QString::fromLatin1(AppIdentity::name);
    QStringList files;
    for (const QString &folder : std::as_const(folders)) {
        files.append(folder + u'/' + name + u'/' + name + QStringLiteral(".conf"));
        files.append(folder + u'/' + name + QStringLiteral(".conf"));
    }
    files.insert(1, files.constFirst() + QStringLiteral(".lock"));
    return files;
}

bool fit()
{
    for (const QString &path : paths()) {
        if (fitToRead(path))
            continue;
        static std::atomic_bool said = false;
        if (!said.exchange(true)) {
            std::fprintf(stderr,
                         "%s: Die Einstellungen in %s werden nicht gelesen (keine gewöhnliche "
                         "Datei von höchstens 1 MiB); es gelten die zuletzt gelesenen Werte oder "
                         "die Voreinstellungen.\n",
                         AppIdentity::executable, qPrintable(path));
        }
        return false;
    }
    return true;
}

void keepFromUnfitFiles()
{
    if (privateFolder() || fit())
        return;
    privateFolder() = std::make_unique<QTemporaryDir>();
    // Without a temporary folder, one that cannot exist: nothing is read, nothing written.
    setPaths(privateFolder()->isValid() ? privateFolder()->path() : QStringLiteral("/dev/null"),
             true);
}

} // namespace SettingsFiles
