#include "ui/automaticsetting.h"

#include "model/appidentity.h"
#include "service/diagnostics.h"
#include "tracker/settingsfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <atomic>
#include <cstdio>

namespace {

QString key()
{
    return QString::fromLatin1(AutomaticSetting::settingsKey);
}

// The handler that was in place before addWatch() put its own (Qt's default one, unless the
// program has its own). Kept after it is back, for a thread still in the one below.
std::atomic<QtMessageHandler> outerHandler = nullptr;

// Qt's lines for a watch the system refused ("inotify_add_watch(…) failed: " with the system's
// text, which for a full table of watches reads as a full disk) are held back; the setting says
// in its own line what it does instead. Everything else goes on as before.
void holdBackWatchWarnings(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    // qErrnoWarning() says it as a critical message.
    if ((type == QtWarningMsg || type == QtCriticalMsg) &&
        (message.startsWith(QLatin1String("inotify_add_watch")) ||
         message.startsWith(QLatin1String("QFileSystemWatcher"))))
        return;
    if (const QtMessageHandler outer = outerHandler.load())
        outer(type, context, message);
    else
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

void sayWatchRefused(const QString &path)
{
    Diagnostics::sayOnce(
        QStringLiteral("settingsUnwatched"),
        QStringLiteral("%1: Die Einstellungen in %2 lassen sich nicht beobachten; Änderungen von "
                       "außen werden stattdessen jede Sekunde nachgesehen.")
            .arg(QString::fromLatin1(AppIdentity::executable), QDir::toNativeSeparators(path)));
}

} // namespace

AutomaticSetting::AutomaticSetting(QObject *parent) : QObject(parent)
{
    m_path = QFileInfo(SettingsFiles::paths().constFirst()).absoluteFilePath();
    m_file = QFile::encodeName(m_path);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &AutomaticSetting::reload);
    const auto changedOnDisk = [this] { m_settle.start(); };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, changedOnDisk);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, changedOnDisk);
    // Watched before the file is read, so that no change falls between the two.
    m_watched = watch();
    m_readStamp = SettingsFiles::stampOf(m_file);
    m_value = SettingsFiles::fit() ? QSettings().value(key(), defaultValue).toBool() : defaultValue;
}

bool AutomaticSetting::watch()
{
    if (m_refused)
        return false;
    // A path that is gone by the time of the call is no refusal: the folder's watch tells.
    bool refused = false;
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        refused = !addWatch(m_path) && QFileInfo::exists(m_path);
    // The folder tells of the file made anew (QSettings writes a new file and renames it over
    // the old one) or removed. While the folder itself is missing, the nearest one above it
    // tells of its making; it is swapped for the folder then.
    QString folder = QFileInfo(m_path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            break;
        folder = above;
    }
    const QStringList watched = m_watcher.directories();
    if (!refused && !watched.contains(folder)) {
        if (!watched.isEmpty())
            m_watcher.removePaths(watched);
        refused = !addWatch(folder) && QFileInfo(folder).isDir();
    }
    if (refused) {
        // Half a watch would miss the file replaced: none at all, and the file's stamp looked
        // at by every current() instead.
        m_refused = true;
        const QStringList all = m_watcher.files() + m_watcher.directories();
        if (!all.isEmpty())
            m_watcher.removePaths(all);
        m_settle.stop();
        sayWatchRefused(m_path);
        return false;
    }
    return !m_watcher.directories().isEmpty();
}

bool AutomaticSetting::addWatch(const QString &path)
{
    // Qt's warnings are said on the calling thread, within addPath().
    outerHandler = qInstallMessageHandler(holdBackWatchWarnings);
    const bool added = m_watcher.addPath(path);
    qInstallMessageHandler(outerHandler.load());
    return added;
}

bool AutomaticSetting::current()
{
    return m_watched ? m_value : reload();
}

bool AutomaticSetting::reload()
{
    m_watched = watch();
    bool stored = m_value;
    SettingsFiles::reread(m_file, m_readStamp, [&stored](const QSettings &settings) {
        stored = settings.value(key(), defaultValue).toBool();
    });
    if (stored != m_value) {
        m_value = stored;
        Q_EMIT changed(stored);
    }
    return m_value;
}

void AutomaticSetting::setValue(bool value)
{
    if (m_value == value)
        return;
    m_value = value;
    if (SettingsFiles::fit()) // else it lasts as long as this process
        QSettings().setValue(key(), value);
    Q_EMIT changed(value);
}
