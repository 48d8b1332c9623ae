#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QSettings;

// The files behind the application's QSettings: the user's and the system's, the application's
// own and the organisation's. QSettings opens whatever is at those paths and reads it whole,
// each time a QSettings object is made after a file changed (and its writes read the lock file
// beside the user's): a FIFO there blocks the process for good, a huge file costs seconds and its
// size in memory. So every reading or writing of the settings asks fit() first, and leaves the
// settings alone while they are not.
namespace SettingsFiles {

// The largest settings file read; the application's own are a few hundred bytes.
inline constexpr qint64 maxBytes = 1024 * 1024;

// Keeps the user's settings in `folder` instead of the user's configuration folder (a test's or
// a tool's own): QSettings::setPath for the user scope, in both formats. Before any QSettings.
void setUserFolder(const QString &folder);

// The files QSettings reads, the user's own (the one it writes) first; then the lock file
// beside it.
QStringList paths();

// Whether each of paths() is missing or a regular file (a symbolic link to one counts) of at
// most maxBytes. When one is not, says so on standard error, once in the process.
bool fit();

// At the start, before any QSettings: when the files are not fit(), this run's settings live in
// a private folder of their own, from their defaults.
void keepFromUnfitFiles();

// What stat() says of the settings file `file` (the first of paths(), in the file system's
// encoding): inode, size, modification and change times (ns); all zero while there is none. A
// rewrite through QSettings makes a new file (new inode).
using Stamp = std::array<qint64, 5>;
Stamp stampOf(const QByteArray &file);

// The one way a reader of the settings (the window's "automatic" switch, --watch's watch list)
// picks up what another process has written meanwhile: when the stamp of `file` differs from
// `lastRead` (which then takes it) and the settings are fit(), the file is read afresh and
// `read` is given the settings; returns whether it was. One stat() when nothing has changed;
// while the files are not fit, what was read last stands.
bool reread(const QByteArray &file, Stamp &lastRead,
            const std::function<void(const QSettings &)> &read);

} // namespace SettingsFiles
