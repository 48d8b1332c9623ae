#pragma once

#include "model/settingskeys.h"
#include "tracker/settingsfiles.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// The user's "automatic" switch (refresh every five minutes): one value for the whole
// application, kept in QSettings under "automatic" (default on) so that it survives restarts.
// One instance per application is handed to every window, so that each window's check box
// follows a change made in another. A change made by another process (another instance, or the
// user editing the file) is picked up by watching the settings file and its folder; where the
// system refuses a watch (no watches left, no right to read the folder), by looking at the
// file's stamp at every tick instead, which is said once per process on standard error.
class AutomaticSetting : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *settingsKey = SettingsKeys::automatic;
    static constexpr bool defaultValue = true;
    // How long the file must rest after a change before it is read: an editor that rewrites it
    // in place is not caught between emptying and writing it.
    static constexpr int settleMs = 50;

    // Reads the stored value once and starts watching the file.
    explicit AutomaticSetting(QObject *parent = nullptr);

    bool value() const { return m_value; }
    // The value for a tick of the refresh loop, which asks once a second all day: while the
    // file is watched, the value of its last reading, without a system call; where nothing
    // could be watched, reload().
    bool current();
    // Reads the stored value afresh when the settings file has changed since it was last read
    // (one stat() when it has not), emits changed() when it differs, and returns it.
    bool reload();
    // Stores the value and emits changed() when it differs from the current one.
    void setValue(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    // Watches the file (a rewrite in place) and the nearest folder on its path that exists (the
    // file or its folder made, replaced or removed). Returns whether anything is watched. Once
    // the system has refused a watch of a path that exists, nothing is watched any more and no
    // watch is asked for again (each try would cost a warning).
    bool watch();
    // Adds `path` without Qt's own warning on failure; whether it is watched.
    bool addWatch(const QString &path);

    QString m_path;    // QSettings().fileName(), fixed
    QByteArray m_file; // the same in the file system's encoding
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    SettingsFiles::Stamp m_readStamp{};
    bool m_watched = false;
    bool m_refused = false; // the system refused a watch: stat() at every tick instead
    bool m_value;
};
