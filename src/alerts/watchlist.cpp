/*
 * Keeps the user's notification choices in memory and writes each change through to QSettings.
 * Ticks are held as their opposite, sets of unwatched ids, so an empty set means that everything
 * is ticked. Queries answer from memory alone; stored values come in through the constructor and
 * reload(). A setter changes the member first, then stores it, then emits changed(), so a slot
 * already sees the new state.
 */
#include "alerts/watchlist.h"

#include "model/store.h"
#include "model/variant.h"
#include "tracker/settingsfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>

namespace {

bool isStore(QStringView id)
{
    const auto &stores = Store::all();
    return std::any_of(stores.begin(), stores.end(), [id](const Store &s) { return s.id == id; });
}

bool isVariant(QStringView id)
{
    const auto &variants = Variant::all();
    return std::any_of(variants.begin(), variants.end(),
                       [id](const Variant &v) { return v.id == id; });
}

// A missing key gives an empty set. Ids that `known` rejects are dropped here, and so vanish from
// the file too the next time writeIds() stores the set.
QSet<QString> readIds(const char *key, bool (*known)(QStringView))
{
    QSet<QString> ids;
    const QStringList stored = QSettings().value(QString::fromLatin1(key)).toStringList();
    for (const QString &id : stored) {
        if (known(id))
            ids.insert(id);
    }
    return ids;
}

// Stores one value, unless the settings are not fit to be read (a write reads them first):
// then the choice lasts as long as this process.
void store(const char *key, const QVariant &value)
{
    if (SettingsFiles::fit())
        QSettings().setValue(QString::fromLatin1(key), value);
}

void writeIds(const char *key, const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    list.sort(); // a stable file, whatever the hash order
    store(key, list);
}

// Applies one choice to the set of unwatched ids; true when the set changed.
bool apply(QSet<QString> &unwatched, const QStringList &ids, bool watched,
           bool (*known)(QStringView))
{
    // Tells a real change from a repeated choice: with {A, B} unwatched, watching B and C removes
    // B and returns true, though C was watched already; watching only C returns false.
    bool changed = false;
    for (const QString &id : ids) {
        if (!known(id))
            continue;
        if (watched) {
            changed |= unwatched.remove(id);
        } else if (!unwatched.contains(id)) {
            unwatched.insert(id);
            changed = true;
        }
    }
    return changed;
}

// The file whose stamp tells whether the settings must be read again.
QByteArray settingsFile()
{
    return QFile::encodeName(QFileInfo(SettingsFiles::paths().constFirst()).absoluteFilePath());
}

} // namespace

// The stamp is taken before the values are read: a write that falls in between leaves an older
// stamp, so the next reload() reads again instead of missing it.
WatchList::WatchList(QObject *parent)
    : QObject(parent), m_readStamp(SettingsFiles::stampOf(settingsFile())), m_enabled(true),
      m_sound(true)
{
    if (!SettingsFiles::fit())
        return; // the defaults: everything watched, with sound
    const QSettings settings;
    m_enabled = settings.value(QString::fromLatin1(enabledKey), true).toBool();
    m_sound = settings.value(QString::fromLatin1(soundKey), true).toBool();
    m_unwatchedStores = readIds(storesKey, isStore);
    m_unwatchedVariants = readIds(variantsKey, isVariant);
}

bool WatchList::storeWatched(QStringView storeId) const
{
    // An id that is not in the set counts as watched, even one the catalogue does not know.
    return !m_unwatchedStores.contains(storeId.toString());
}

bool WatchList::variantWatched(QStringView variantId) const
{
    return !m_unwatchedVariants.contains(variantId.toString());
}

bool WatchList::watches(const Store &store, const Variant &variant) const
{
    // The switch overrides the ticks without touching them, so they are back as they were when it
    // is turned on again.
    return m_enabled && storeWatched(store.id) && variantWatched(variant.id);
}

void WatchList::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    store(enabledKey, enabled);
    Q_EMIT changed();
}

void WatchList::setSound(bool sound)
{
    if (m_sound == sound)
        return;
    m_sound = sound;
    store(soundKey, sound);
    Q_EMIT changed();
}

void WatchList::setStoresWatched(const QStringList &storeIds, bool watched)
{
    // The set is changed in place; however many ids differ, there is one write and one signal.
    if (!apply(m_unwatchedStores, storeIds, watched, isStore))
        return;
    writeIds(storesKey, m_unwatchedStores);
    Q_EMIT changed();
}

void WatchList::setVariantsWatched(const QStringList &variantIds, bool watched)
{
    if (!apply(m_unwatchedVariants, variantIds, watched, isVariant))
        return;
    writeIds(variantsKey, m_unwatchedVariants);
    Q_EMIT changed();
}

void WatchList::reload()
{
    // Read into locals first, so that the members can still be compared with what the file says.
    bool enabled = m_enabled;
    bool sound = m_sound;
    QSet<QString> stores;
    QSet<QString> variants;
    const bool read =
        SettingsFiles::reread(settingsFile(), m_readStamp, [&](const QSettings &settings) {
            enabled = settings.value(QString::fromLatin1(enabledKey), true).toBool();
            sound = settings.value(QString::fromLatin1(soundKey), true).toBool();
            stores = readIds(storesKey, isStore);
            variants = readIds(variantsKey, isVariant);
        });
    // The local sets are still empty in this case; going on would tick every store and variant.
    if (!read) // unchanged, or what was read last stands
        return;
    // The file can change for the sake of other settings, which is no news to the listeners.
    if (enabled == m_enabled && sound == m_sound && stores == m_unwatchedStores &&
        variants == m_unwatchedVariants)
        return;
    // All four are replaced before the one signal, so no slot sees a mix of old and new. Nothing
    // is stored, as the values came from the file.
    m_enabled = enabled;
    m_sound = sound;
    m_unwatchedStores = std::move(stores);
    m_unwatchedVariants = std::move(variants);
    Q_EMIT changed();
}
