/*
 * Checks that watch choices survive the trip through QSettings in both directions. One test writes
 * raw values under the list's keys and compares what a new WatchList makes of them; the other
 * changes a list through its setters, then inspects the keys and reads them with further lists.
 * Both walk the whole catalogue, so an id that wrongly changes state shows up too. The settings
 * folder is set once, before the first clearing, and each test or data row starts with empty
 * settings.
 */
#include "model/store.h"
#include "model/variant.h"
#include "support/testsettings.h"
#include "tracker/watchlist.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

// The watch list as the settings keep it: by id, robust against ids with '/' and against ids the
// catalogue does not know.
class tst_WatchList : public QObject
{
    Q_OBJECT

private:
    // A member, so the folder outlives all the tests; it is removed when the test object is
    // destroyed.
    QTemporaryDir m_settingsDir;

    // Ids come out in catalogue order, so a result can be compared directly with a list built by
    // another loop over Store::all().
    static QStringList watchedStores(const WatchList &list)
    {
        QStringList ids;
        for (const Store &store : Store::all()) {
            if (list.storeWatched(store.id))
                ids.append(store.id.toString());
        }
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // Must run before init() first clears the settings, or the clearing would hit settings
        // outside the temporary folder.
        useTestSettings(m_settingsDir.path());
    }

    void init() { QSettings().clear(); }

    // What a stored value means, however it came to be there.
    void stored_data()
    {
        // QVariant columns let a row hold a list, a single string, a number or nothing at all.
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("stores");
        QTest::addColumn<QVariant>("variants");
        QTest::addColumn<bool>("expectEnabled");
        QTest::addColumn<QStringList>("unwatchedStores");
        QTest::addColumn<QStringList>("unwatchedVariants");

        QTest::newRow("nothing stored: all on")
            << QVariant() << QVariant() << QVariant() << true << QStringList() << QStringList();
        QTest::newRow("switched off") << QVariant(false) << QVariant() << QVariant() << false
                                      << QStringList() << QStringList();
        // "MK2E4ZD" lacks the part after the slash and must not count as "MK2E4ZD/A": only the
        // full id unticks a variant.
        QTest::newRow("unknown ids are ignored")
            << QVariant(true) << QVariant(QStringList{u"rosen"_s, u"nowhere"_s, u""_s})
            << QVariant(QStringList{u"MK2E4ZD/A"_s, u"MK2E4ZD"_s, u"XXXXXZD/A"_s}) << true
            << QStringList{u"rosen"_s} << QStringList{u"MK2E4ZD/A"_s};
        QTest::newRow("a single id, not a list")
            << QVariant() << QVariant(u"mtz"_s) << QVariant(u"MK2L4ZD/A"_s) << true
            << QStringList{u"mtz"_s} << QStringList{u"MK2L4ZD/A"_s};
        QTest::newRow("a value of another type")
            << QVariant() << QVariant(7) << QVariant(2.5) << true << QStringList() << QStringList();
    }

    void stored()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, stores);
        QFETCH(QVariant, variants);
        QFETCH(QStringList, unwatchedStores);
        QFETCH(QStringList, unwatchedVariants);
        QSettings settings;
        // An invalid value means the key is absent, so it is skipped rather than written.
        if (enabled.isValid())
            settings.setValue(QString::fromLatin1(WatchList::enabledKey), enabled);
        if (stores.isValid())
            settings.setValue(QString::fromLatin1(WatchList::storesKey), stores);
        if (variants.isValid())
            settings.setValue(QString::fromLatin1(WatchList::variantsKey), variants);
        settings.sync();

        // Built only after the row's values are written, so that it starts from them.
        const WatchList list;
        QTEST(list.enabled(), "expectEnabled");
        for (const Store &store : Store::all()) {
            QCOMPARE(list.storeWatched(store.id), !unwatchedStores.contains(store.id.toString()));
            for (const Variant &variant : Variant::all()) {
                QCOMPARE(list.variantWatched(variant.id), !unwatchedVariants.contains(variant.id));
                // With the main switch off this is false for every pair, although the single store
                // and variant ticks still read as true.
                QCOMPARE(list.watches(store, variant), list.enabled() &&
                                                           list.storeWatched(store.id) &&
                                                           list.variantWatched(variant.id));
            }
        }
    }

    // Choices are stored at once, as values under three keys: a variant id's '/' never becomes
    // a settings group. Unknown ids change nothing; a change that changes nothing says nothing.
    void changes()
    {
        WatchList list;
        QSignalSpy changed(&list, &WatchList::changed);
        list.setVariantsWatched({u"MK2E4ZD/A"_s, u"MK2G4ZD/A"_s}, false);
        list.setStoresWatched({u"kudamm"_s, u"nowhere"_s}, false);
        list.setStoresWatched({u"kudamm"_s}, false);
        list.setStoresWatched({u"nowhere"_s}, true);
        list.setVariantsWatched({u"MK2G4ZD/A"_s}, true);
        list.setEnabled(true);
        list.setEnabled(false);
        // The four are the variants unticked, kudamm unticked, MK2G4ZD/A ticked again and the
        // switch turned off. Repeating kudamm, ticking "nowhere" and enabling an enabled list add
        // none.
        QCOMPARE(changed.size(), 4);

        QSettings settings;
        settings.sync();
        QStringList keys = settings.allKeys();
        keys.sort();
        // An id used as a key would appear here as an extra entry.
        QCOMPARE(keys, QStringList({u"notifications/enabled"_s, u"notifications/unwatchedStores"_s,
                                    u"notifications/unwatchedVariants"_s}));
        QCOMPARE(settings.value(u"notifications/unwatchedVariants"_s).toStringList(),
                 QStringList{u"MK2E4ZD/A"_s});
        QCOMPARE(settings.value(u"notifications/unwatchedStores"_s).toStringList(),
                 QStringList{u"kudamm"_s});

        // Built while the first list still exists, so the choices must have been stored without
        // waiting for its destruction.
        const WatchList reread;
        QVERIFY(!reread.enabled());
        QVERIFY(!reread.variantWatched(u"MK2E4ZD/A"));
        QVERIFY(reread.variantWatched(u"MK2G4ZD/A"));
        QStringList expected;
        for (const Store &store : Store::all()) {
            if (store.id != u"kudamm")
                expected.append(store.id.toString());
        }
        QCOMPARE(watchedStores(reread), expected);

        // Ticking everything again leaves empty lists that read back as "all ticked".
        QStringList all;
        for (const Store &store : Store::all())
            all.append(store.id.toString());
        // The list is still switched off here; ticks are kept independently of the switch.
        list.setStoresWatched(all, true);
        QCOMPARE(watchedStores(WatchList()), all);
    }
};

QTEST_GUILESS_MAIN(tst_WatchList)
#include "tst_watchlist.moc"
