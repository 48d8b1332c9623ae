#pragma once

#include "model/settingskeys.h"
#include "tracker/settingsfiles.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

struct Store;
struct Variant;

// Which cells the user wants to hear about: the switch "Benachrichtigen, wenn abholbar" and a
// tick per store and per variant. One value for the whole application, kept in QSettings and
// handed to every window, like the "automatic" switch. A cell is watched when the switch is on
// and both its store and its variant are ticked; everything is ticked until the user unticks it.
// The switch "Mit Ton" (on until turned off) says whether a notification asks for a sound.
//
// The settings hold the ids of the unticked stores and variants (string lists), so a store or
// variant that the catalogue gains later starts ticked, and an id the catalogue no longer knows
// is ignored. Ids are values, never keys: variant ids contain '/', which QSettings would read as
// a group separator.
class WatchList : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *enabledKey = SettingsKeys::notificationsEnabled;
    static constexpr const char *storesKey = SettingsKeys::unwatchedStores;
    static constexpr const char *variantsKey = SettingsKeys::unwatchedVariants;
    static constexpr const char *soundKey = SettingsKeys::notificationSound;

    // Reads the stored choices once.
    explicit WatchList(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool sound() const { return m_sound; }
    bool storeWatched(QStringView storeId) const;
    bool variantWatched(QStringView variantId) const;
    bool watches(const Store &store, const Variant &variant) const;

    // Each stores the new choice and emits changed() once when anything differs. Ids that the
    // catalogue does not know are ignored.
    void setEnabled(bool enabled);
    void setSound(bool sound);
    void setStoresWatched(const QStringList &storeIds, bool watched);
    void setVariantsWatched(const QStringList &variantIds, bool watched);

    // Reads the stored choices again when the settings file has changed (SettingsFiles::reread),
    // for a process that another one (the window) may have changed them under; emits changed()
    // once when anything differs. While the settings are not fit to be read (SettingsFiles), the
    // choices stay as they are, and the setters keep a change in this process only.
    void reload();

Q_SIGNALS:
    void changed();

private:
    SettingsFiles::Stamp m_readStamp{}; // of the settings file when it was last read
    bool m_enabled;
    bool m_sound;
    QSet<QString> m_unwatchedStores;
    QSet<QString> m_unwatchedVariants;
};
