#include "ui/automaticsetting.h"

#include <QFile>
#include <QSettings>

#include <sys/stat.h>

namespace {

QString key()
{
    return QString::fromLatin1(AutomaticSetting::settingsKey);
}

} // namespace

AutomaticSetting::AutomaticSetting(QObject *parent) : QObject(parent)
{
    QSettings settings;
    m_file = QFile::encodeName(settings.fileName());
    m_readStamp = stampOfFile();
    m_value = settings.value(key(), defaultValue).toBool();
}

AutomaticSetting::FileStamp AutomaticSetting::stampOfFile() const
{
    struct stat info = {};
    if (::stat(m_file.constData(), &info) != 0)
        return {};
#ifdef __APPLE__
    const timespec &modified = info.st_mtimespec;
    const timespec &changed = info.st_ctimespec;
#else
    const timespec &modified = info.st_mtim;
    const timespec &changed = info.st_ctim;
#endif
    return {qint64(info.st_ino), qint64(info.st_size), qint64(modified.tv_sec),
            qint64(modified.tv_nsec), qint64(changed.tv_sec) * 1000000000 + changed.tv_nsec};
}

bool AutomaticSetting::reload()
{
    // A QSettings object costs a dozen system calls and the file's parsing; an unchanged file
    // holds nothing new, and this runs once a second all day.
    const FileStamp stamp = stampOfFile();
    if (stamp == m_readStamp)
        return m_value;
    m_readStamp = stamp;
    QSettings settings;
    settings.sync(); // re-reads the file when another process has written it
    const bool stored = settings.value(key(), defaultValue).toBool();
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
    QSettings().setValue(key(), value);
    Q_EMIT changed(value);
}
