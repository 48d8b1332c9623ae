#include "alerts/watchlist.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/stderrcapture.h"
#include "support/testsettings.h"
#include "support/unfitfile.h"
#include "tracker/settingsfiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(UnfitFile::Kind)

// The watch list as the settings keep it: by id, robust against ids with '/' and against ids the
// catalogue does not know.
class tst_WatchList : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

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
        useTestSettings(m_settingsDir.path());
    }

    void init() { QSettings().clear(); }

    // What a stored value means, however it came to be there.
    void stored_data()
    {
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
        if (enabled.isValid())
            settings.setValue(QString::fromLatin1(WatchList::enabledKey), enabled);
        if (stores.isValid())
            settings.setValue(QString::fromLatin1(WatchList::storesKey), stores);
        if (variants.isValid())
            settings.setValue(QString::fromLatin1(WatchList::variantsKey), variants);
        settings.sync();

        const WatchList list;
        QTEST(list.enabled(), "expectEnabled");
        for (const Store &store : Store::all()) {
            QCOMPARE(list.storeWatched(store.id), !unwatchedStores.contains(store.id.toString()));
            for (const Variant &variant : Variant::all()) {
                QCOMPARE(list.variantWatched(variant.id), !unwatchedVariants.contains(variant.id));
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
        QCOMPARE(changed.size(), 4);

        QSettings settings;
        settings.sync();
        QStringList keys = settings.allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({u"notifications/enabled"_s, u"notifications/unwatchedStores"_s,
                                    u"notifications/unwatchedVariants"_s}));
        QCOMPARE(settings.value(u"notifications/unwatchedVariants"_s).toStringList(),
                 QStringList{u"MK2E4ZD/A"_s});
        QCOMPARE(settings.value(u"notifications/unwatchedStores"_s).toStringList(),
                 QStringList{u"kudamm"_s});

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
        list.setStoresWatched(all, true);
        QCOMPARE(watchedStores(WatchList()), all);
    }

    void unfitFileIsNotRead_data()
    {
        QTest::addColumn<UnfitFile::Kind>("kind");
        QTest::newRow("FIFO") << UnfitFile::Kind::fifo;
        QTest::newRow("symbolic link to a FIFO") << UnfitFile::Kind::linkToFifo;
        QTest::newRow("file over the size bound") << UnfitFile::Kind::oversized;
    }

    // The settings file replaced, while --watch runs, by what is no settings file: a re-read
    // keeps what was read last (a FIFO is never opened, where it would block for good; a huge
    // file never parsed), a change is kept in this process and the file left alone, and the
    // process says so once. A reader of the FIFO would be fed settings that tick everything again.
    void unfitFileIsNotRead()
    {
        QFETCH(UnfitFile::Kind, kind);
        WatchList list;
        list.setEnabled(false);
        list.setStoresWatched({u"rosen"_s}, false);
        QSignalSpy changed(&list, &WatchList::changed);
        const QString file = QSettings().fileName();
        QCOMPARE(file, SettingsFiles::paths().constFirst());

        StderrCapture errors;
        {
            const UnfitFile unfit(file, kind, "[notifications]\nenabled=true\nsound=true\n",
                                  SettingsFiles::maxBytes + 1);
            QVERIFY(unfit.made());
            const QFileInfo before(file);
            list.reload();
            list.setSound(false);
            list.reload();
            const QFileInfo after(file);
            QCOMPARE(after.isFile(), before.isFile());
            QCOMPARE(after.size(), before.size());
            QCOMPARE(after.lastModified(), before.lastModified());
        }
        QVERIFY(!list.enabled());
        QVERIFY(!list.storeWatched(u"rosen"));
        QVERIFY(list.storeWatched(u"kudamm"));
        QVERIFY(!list.sound());
        QCOMPARE(changed.size(), 1); // the sound, and nothing else

        // One line for the whole process, whichever row comes first.
        static int lines = 0;
        const QByteArray said = errors.text();
        lines += int(said.count('\n'));
        QCOMPARE(lines, 1);
        QVERIFY2(said.isEmpty() || said.contains(QFile::encodeName(file)), said.constData());
    }
};

QTEST_GUILESS_MAIN(tst_WatchList)
#include "tst_watchlist.moc"
