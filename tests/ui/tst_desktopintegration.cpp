/*
 * Checks that the application at run time, its window icon and its packaging files all carry the
 * identity held in AppIdentity, and that the product picture is found where an installation puts
 * it. The icon test reads state of the running application, so initTestCase prepares the
 * application before any other slot runs. The packaging tests parse the desktop entry and the
 * metadata from the source folder and compare them with the same constants. The picture test
 * redirects the data directories to a temporary folder through environment guards, so it depends
 * on the order in which its locals are created and destroyed.
 */
#include "desktop/appicon.h"
#include "model/appidentity.h"
#include "ui/abholscoutapp.h"
#include "ui/duomark.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace {

const QString id = QString::fromLatin1(AppIdentity::id);

QString packagingFile(const QString &suffix)
{
    // The macro must expand to a string literal, since it is joined with "/" at compile time. The
    // suffix brings its own dot.
    return QStringLiteral(ABHOLSCOUT_PACKAGING_DIR "/") + id + suffix;
}

// The keys of the [Desktop Entry] group, as written (no unescaping; none is needed here).
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    // An unreadable file gives an empty hash, which the caller must test for.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Each group header switches collecting on or off, so a Name or Exec key in a later
            // group cannot overwrite the one of the main entry.
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && line.contains(u'=') && !line.startsWith(u'#')) {
            // Split at the first equals sign only: "Exec=app --x=1" gives the key "Exec" and the
            // value "app --x=1". A repeated key keeps its last value.
            const qsizetype equals = line.indexOf(u'=');
            keys.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return keys;
}

// Sets an environment variable for the lifetime of the guard, then restores it.
class EnvironmentGuard
{
public:
    EnvironmentGuard(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, perhaps after someone else had changed it.
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class tst_DesktopIntegration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowIcon_data();
    void windowIcon();
    void desktopEntryNamesTheApp();
    void metadataNamesTheApp();
    void installedPictureIsFound_data();
    void installedPictureIsFound();
};

void tst_DesktopIntegration::initTestCase()
{
    AbholscoutApp::prepare();
}

void tst_DesktopIntegration::windowIcon_data()
{
    QTest::addColumn<int>("size");
    // One row per size, so a failure names the size that is wrong.
    for (const int size : AppIcon::sizes())
        QTest::addRow("%d px", size) << size;
}

void tst_DesktopIntegration::windowIcon()
{
    QFETCH(int, size);
    // The desktop matches windows to the desktop entry by this name (Wayland app id).
    QCOMPARE(QGuiApplication::desktopFileName(), id);

    const QIcon icon = QApplication::windowIcon();
    // QIcon can scale a larger picture down, so the size of the pixmap alone would not prove that
    // this size is supplied.
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // Our artwork, not a blank: the blue tile left of the white phone, the phone's body above
    // its pin, and transparent corners.
    const auto at = [&](qreal x, qreal y) {
        // Positions are fractions of the edge, cut to whole pixels: at size 16, (0.15, 0.5) reads
        // pixel (2, 8). Fractions must stay below 1 to remain inside the image.
        return image.pixelColor(int(x * size), int(y * size));
    };
    const QColor tile = at(0.15, 0.5);
    QVERIFY2(tile.blue() > 200 && tile.red() < 90 && tile.alpha() == 255, qPrintable(tile.name()));
    const QColor phone = at(0.36, 0.3);
    QVERIFY2(phone.red() > 230 && phone.green() > 230 && phone.blue() > 230,
             qPrintable(phone.name()));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void tst_DesktopIntegration::desktopEntryNamesTheApp()
{
    const QHash<QString, QString> entry = desktopEntry(packagingFile(QStringLiteral(".desktop")));
    // Checked first so that a missing file is reported by its path and not as a wrong Type.
    QVERIFY2(!entry.isEmpty(), qPrintable(packagingFile(QStringLiteral(".desktop"))));

    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Name")), QString::fromLatin1(AppIdentity::name));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QString::fromLatin1(AppIdentity::executable));
    QCOMPARE(entry.value(QStringLiteral("Icon")), id);
    // On X11 Qt gives every window the class of the application name (WM_CLASS); the desktop
    // groups the windows under the entry whose StartupWMClass equals it.
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
    // Compared as one string, so the order and the closing semicolon count too.
    QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Utility;Network;"));
    for (const QString &key :
         {QStringLiteral("GenericName"), QStringLiteral("Comment"), QStringLiteral("Keywords")}) {
        QVERIFY2(!entry.value(key).isEmpty(), qPrintable(key));
        const QString english = key + QStringLiteral("[en]");
        QVERIFY2(!entry.value(english).isEmpty(), qPrintable(english));
        QVERIFY2(entry.value(key) != entry.value(english), qPrintable(key)); // German first
    }
}

void tst_DesktopIntegration::metadataNamesTheApp()
{
    QFile file(packagingFile(QStringLiteral(".metainfo.xml")));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QHash<QString, QString> texts; // element name -> text of its first occurrence
    QList<QVersionNumber> releases;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Only start tags matter; readElementText below moves the reader on to the matching end
        // tag.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("release")) {
            releases.append(
                QVersionNumber::fromString(xml.attributes().value(QLatin1String("version"))));
        } else if (name == QLatin1String("id") || name == QLatin1String("launchable") ||
                   name == QLatin1String("icon") || name == QLatin1String("binary")) {
            // The first occurrence wins, so a nested element of the same name further down does
            // not replace it.
            if (!texts.contains(name))
                texts.insert(name, xml.readElementText());
        }
    }
    // atEnd is also true after a parse error, so without this check a broken file would look like
    // one that merely ends early.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    QCOMPARE(texts.value(QStringLiteral("id")), id);
    QCOMPARE(texts.value(QStringLiteral("launchable")), id + QStringLiteral(".desktop"));
    QCOMPARE(texts.value(QStringLiteral("icon")), id);
    QCOMPARE(texts.value(QStringLiteral("binary")), QString::fromLatin1(AppIdentity::executable));
    // Newest first, and the newest is the version the program says it is.
    QVERIFY(releases.size() >= 2);
    QCOMPARE(releases.first(), QVersionNumber::fromString(QLatin1String(AppIdentity::version)));
    QVERIFY(releases.contains(QVersionNumber(1, 0, 0)));
    // Walked from the back, the versions must not decrease. They compare by number, so 1.10.0
    // ranks above 1.9.0, which plain text would reverse.
    QVERIFY(std::is_sorted(releases.rbegin(), releases.rend()));
}

void tst_DesktopIntegration::installedPictureIsFound_data()
{
    QTest::addColumn<QString>("folder"); // under the temporary folder; empty: no picture

    QTest::newRow("user data folder") << QStringLiteral("home/abholscout");
    QTest::newRow("system data folder") << QStringLiteral("system/abholscout");
    QTest::newRow("nowhere") << QString();
}

void tst_DesktopIntegration::installedPictureIsFound()
{
    QFETCH(QString, folder);

    // Installed beside the binary: <prefix>/bin/abholscout finds <prefix>/share/abholscout/.
    const QStringList candidates = DuoMark::pictureCandidates();
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString besideBinary = appDir + QStringLiteral("/DuoProduct.png");
    // Cleaned because the list is compared as text: with the binary in /opt/x/bin this gives
    // /opt/x/share/abholscout/DuoProduct.png.
    const QString installed =
        QDir::cleanPath(appDir + QStringLiteral("/../share/abholscout/DuoProduct.png"));
    QVERIFY(candidates.contains(besideBinary));
    QCOMPARE(candidates.indexOf(installed), candidates.indexOf(besideBinary) + 1);

    // In a data directory: found through XDG_DATA_HOME and XDG_DATA_DIRS, as installed by a
    // package under /usr/share/abholscout or by hand under ~/.local/share/abholscout.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both guards must exist before the lookup below. They are destroyed before dir, and restore
    // the variables even when a failed check returns early.
    const EnvironmentGuard home("XDG_DATA_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    // "elsewhere" is never created, so the system row passes only if the search goes on to the
    // second entry.
    const EnvironmentGuard system("XDG_DATA_DIRS", (dir.filePath(QStringLiteral("elsewhere")) +
                                                    u':' + dir.filePath(QStringLiteral("system")))
                                                       .toUtf8());
    // Stays empty in the "nowhere" row, where picturePath must return an empty string.
    QString expected;
    if (!folder.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkpath(folder));
        expected = dir.filePath(folder + QStringLiteral("/DuoProduct.png"));
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(Qt::darkGray);
        // The format follows from the .png suffix, so a real picture is there to be loaded.
        QVERIFY(picture.save(expected));
    }
    QCOMPARE(DuoMark::picturePath(), expected);
    QCOMPARE(DuoMark(72).showsPicture(), !folder.isEmpty());
}

QTEST_MAIN(tst_DesktopIntegration)
#include "tst_desktopintegration.moc"
