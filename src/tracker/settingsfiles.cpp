/*
 * Decides where QSettings looks for its files and checks them before it opens them. The folder set
 * for a run, the user's own or a private temporary one, sits in function-local statics; paths()
 * derives the file list from them and fit() tests each entry. reread() adds a stat() stamp in
 * front, so that an unchanged file costs neither that test nor a QSettings object. The folder has
 * to be settled before the first QSettings.
 */
#include "tracker/settingsfiles.h"

#include "model/appidentity.h"
#include "service/diagnostics.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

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

// QFileInfo follows links, so type and size are the target's. A file of exactly 1048576 bytes
// passes, one byte more does not.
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

// For the folders /u and /etc/xdg and the name N: /u/N/N.conf, /u/N/N.conf.lock, /u/N.conf,
// /etc/xdg/N/N.conf, /etc/xdg/N.conf. With /dev/null as the folder no path can exist, so fit()
// holds.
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
        // The standard locations may list the user's folder already: taken out first, it appears
        // once and in front.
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
        Diagnostics::sayOnce(
            QStringLiteral("settingsUnfit"),
            QStringLiteral("%1: Die Einstellungen in %2 werden nicht gelesen (keine gewöhnliche "
                           "Datei von höchstens 1 MiB); es gelten die zuletzt gelesenen Werte "
                           "oder die Voreinstellungen.")
                .arg(QString::fromLatin1(AppIdentity::executable), path));
        return false;
    }
    return true;
}

Stamp stampOf(const QByteArray &file)
{
    struct stat info = {};
    if (::stat(file.constData(), &info) != 0)
        return {};
#ifdef __APPLE__
    const timespec &modified = info.st_mtimespec;
    const timespec &changed = info.st_ctimespec;
#else
    const timespec &modified = info.st_mtim;
    const timespec &changed = info.st_ctim;
#endif
    // The change time is folded into one number to fit the five slots: 2 s and 5 ns become
    // 2000000005.
    return {qint64(info.st_ino), qint64(info.st_size), qint64(modified.tv_sec),
            qint64(modified.tv_nsec), qint64(changed.tv_sec) * 1000000000 + changed.tv_nsec};
}

bool reread(const QByteArray &file, Stamp &lastRead,
            const std::function<void(const QSettings &)> &read)
{
    // A QSettings object costs a dozen system calls and the file's parsing; an unchanged file
    // holds nothing new.
    const Stamp stamp = stampOf(file);
    if (stamp == lastRead)
        return false;
    // The stamp dates from before the read, so a write in between makes the next call read again.
    lastRead = stamp;
    if (!fit())
        return false;
    QSettings settings;
    settings.sync(); // re-reads the file when another process has written it
    read(settings);
    return true;
}

void keepFromUnfitFiles()
{
    // Once a private folder is set, a second call must not replace it: the paths already point
    // there.
    if (privateFolder() || fit())
        return;
    privateFolder() = std::make_unique<QTemporaryDir>();
    // Without a temporary folder, one that cannot exist: nothing is read, nothing written.
    setPaths(privateFolder()->isValid() ? privateFolder()->path() : QStringLiteral("/dev/null"),
             true);
}

} // namespace SettingsFiles
