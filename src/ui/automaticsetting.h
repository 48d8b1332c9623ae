#pragma once

#include <QByteArray>
#include <QObject>

#include <array>

// The user's "automatic" switch (refresh every five minutes): one value for the whole
// application, kept in QSettings under "automatic" (default on) so that it survives restarts.
// One instance per application is handed to every window, so that each window's check box
// follows a change made in another; reload() also picks up a change made by another process.
class AutomaticSetting : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *settingsKey = "automatic";
    static constexpr bool defaultValue = true;

    // Reads the stored value once.
    explicit AutomaticSetting(QObject *parent = nullptr);

    bool value() const { return m_value; }
    // Reads the stored value afresh when the settings file has changed since it was last read
    // (another running instance may have changed it), emits changed() when it differs, and
    // returns it. The refresh loop asks this at every tick: an unchanged file costs one stat().
    bool reload();
    // Stores the value and emits changed() when it differs from the current one.
    void setValue(bool value);

Q_SIGNALS:
    void changed(bool value);

private:
    // What stat() says of the settings file: inode, size, modification and change times (ns);
    // all zero while there is none. A rewrite through QSettings makes a new file (new inode).
    using FileStamp = std::array<qint64, 5>;
    FileStamp stampOfFile() const;

    QByteArray m_file; // QSettings().fileName() in the file system's encoding, fixed
    FileStamp m_readStamp{};
    bool m_value;
};
