/*
 * Turns starting at login on and off through one desktop entry file, which is the only state kept.
 * Reading, writing and removing take its path from the same function, and an empty path makes each
 * of them report false. Nothing is cached, so an edit made by the desktop's settings counts at the
 * next query.
 */
#include "desktop/autostart.h"

#include "model/appidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace AutoStart {

bool supported()
{
    return true;
}

QString entryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return QDir(config).filePath(
        QStringLiteral("autostart/%1.desktop").arg(QString::fromLatin1(AppIdentity::id)));
}

QString entryText()
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Beobachtet die Abholbarkeit im Hintergrund\n"
                          "Exec=%2 --background\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(QString::fromLatin1(AppIdentity::name), QString::fromLatin1(AppIdentity::executable),
             QString::fromLatin1(AppIdentity::id));
}

bool enabled()
{
    const QString path = entryPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The desktop's own switch for an autostart entry is a key in its main group, not its
    // removal.
    bool mainGroup = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // A later header such as [Desktop Action x] clears the flag, so Hidden=true below it does
        // not switch the entry off.
        if (line.startsWith('['))
            mainGroup = line == "[Desktop Entry]";
        else if (mainGroup && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false"))
            return false;
    }
    return true;
}

bool setEnabled(bool on)
{
    const QString path = entryPath();
    if (path.isEmpty())
        return false;
    // An entry that is already absent counts as removed.
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A failed write surfaces in commit(), which then returns false and leaves the old entry in
    // place.
    file.write(entryText().toUtf8());
    return file.commit();
}

} // namespace AutoStart
