// Push targets as the user writes them, their settings file, and what each kind of target is
// sent (pure; files in a temporary folder).
#include "push/pushmessage.h"
#include "push/pushsettings.h"
#include "push/pushtarget.h"
#include "support/stderrcapture.h"
#include "support/testsettings.h"
#include "support/unfitfile.h"
#include "tracker/settingsfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PushTarget::Kind)
Q_DECLARE_METATYPE(UnfitFile::Kind)

namespace {

PushTarget parsed(const QString &url)
{
    auto result = PushTarget::fromUrl(url);
    if (auto *target = std::get_if<PushTarget>(&result))
        return *target;
    qFatal("not a target: %s", qPrintable(std::get<QString>(result)));
}

int modeOf(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

class tst_PushTarget : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useTestSettings(m_dir.path());
    }

    // The forms a target is written in, and what is posted to, with which credentials.
    void accepted_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<PushTarget::Kind>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("host");

        const auto ntfy = PushTarget::Kind::ntfy;
        const auto webhook = PushTarget::Kind::webhook;
        QTest::newRow("ntfy, plain http")
            << u"ntfy://ntfy.example.org/abholscout-7f3k"_s << ntfy
            << u"http://ntfy.example.org/abholscout-7f3k"_s << u""_s << u""_s << u""_s
            << u"ntfy.example.org/ab…"_s << u"ntfy.example.org"_s;
        QTest::newRow("ntfys with port and token")
            << u"ntfys://push.example.net:8443/duo-alarm?token=tk_Secr3t"_s << ntfy
            << u"https://push.example.net:8443/duo-alarm"_s << u""_s << u""_s << u"tk_Secr3t"_s
            << u"push.example.net:8443/du…"_s << u"push.example.net"_s;
        QTest::newRow("ntfy with user and password")
            << u"ntfys://phil:pa%40ss@ntfy.example.org/topic"_s << ntfy
            << u"https://ntfy.example.org/topic"_s << u"phil"_s << u"pa@ss"_s << u""_s
            << u"ntfy.example.org/to…"_s << u"ntfy.example.org"_s;
        QTest::newRow("ntfy, upper-case scheme and host, trailing slash")
            << u"NTFY://Ntfy.Example.ORG/Topic/"_s << ntfy << u"http://ntfy.example.org/Topic"_s
            << u""_s << u""_s << u""_s << u"ntfy.example.org/To…"_s << u"ntfy.example.org"_s;
        QTest::newRow("ntfy, a short topic is never shown whole")
            << u"ntfy://ntfy.example.org/ab"_s << ntfy << u"http://ntfy.example.org/ab"_s << u""_s
            << u""_s << u""_s << u"ntfy.example.org/a…"_s << u"ntfy.example.org"_s;
        QTest::newRow("ntfy, a token among other query items")
            << u"ntfy://127.0.0.1:8080/t0pic?foo=1&token=a%2Bb%26c"_s << ntfy
            << u"http://127.0.0.1:8080/t0pic?foo=1"_s << u""_s << u""_s << u"a+b&c"_s
            << u"127.0.0.1:8080/t0…"_s << u"127.0.0.1"_s;
        QTest::newRow("webhook, http with port")
            << u"json://hass.local:8123/api/webhook/duo-x9"_s << webhook
            << u"http://hass.local:8123/api/webhook/duo-x9"_s << u""_s << u""_s << u""_s
            << u"hass.local:8123/ap…"_s << u"hass.local"_s;
        QTest::newRow("webhook, https, its own query kept")
            << u"jsons://relay.example.com/message?token=abc"_s << webhook
            << u"https://relay.example.com/message?token=abc"_s << u""_s << u""_s << u""_s
            << u"relay.example.com/me…"_s << u"relay.example.com"_s;
        QTest::newRow("webhook without a path")
            << u"jsons://u:s3cr3tPw@hooks.example.com"_s << webhook
            << u"https://hooks.example.com"_s << u"u"_s << u"s3cr3tPw"_s << u""_s
            << u"hooks.example.com"_s << u"hooks.example.com"_s;
    }
    void accepted()
    {
        QFETCH(QString, url);
        QFETCH(PushTarget::Kind, kind);
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, token);
        QFETCH(QString, displayName);
        QFETCH(QString, host);

        const PushTarget target = parsed(url);
        QCOMPARE(target.kind, kind);
        QCOMPARE(target.address.toString(QUrl::FullyEncoded), address);
        QCOMPARE(target.user, user);
        QCOMPARE(target.password, password);
        QCOMPARE(target.token, token);
        QCOMPARE(target.displayName(), displayName);
        QCOMPARE(target.host(), host);

        // What is kept in the settings comes back as the same target, with the same id.
        const PushTarget again = parsed(target.spec());
        QCOMPARE(again, target);
        QCOMPARE(again.id(), target.id());
        QCOMPARE(target.id().size(), 16);

        // Nothing secret in what is shown: no password, no token, not the whole topic or path.
        const QString shown = target.displayName() + u' ' + target.host();
        if (!password.isEmpty())
            QVERIFY(!shown.contains(password));
        if (!token.isEmpty())
            QVERIFY(!shown.contains(token));
        const QString path = target.address.path().mid(1);
        if (!path.isEmpty())
            QVERIFY(!shown.contains(path));
    }

    // What is no target, and that the reason never repeats the URL's secret parts.
    void refused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("http") << u"http://ntfy.example.org/topic"_s;
        QTest::newRow("https") << u"https://ntfy.example.org/topic"_s;
        QTest::newRow("other scheme") << u"mailto:someone@example.org"_s;
        QTest::newRow("no scheme") << u"ntfy.example.org/topic"_s;
        QTest::newRow("empty") << u""_s;
        QTest::newRow("ntfy without host") << u"ntfy:///secrettopic"_s;
        QTest::newRow("json without host") << u"json:///hook"_s;
        QTest::newRow("ntfy without topic") << u"ntfy://ntfy.example.org"_s;
        QTest::newRow("ntfy with a bare slash") << u"ntfys://ntfy.example.org/"_s;
        QTest::newRow("bad port") << u"ntfy://ntfy.example.org:99999/secrettopic"_s;
        QTest::newRow("line feed in the token")
            << u"ntfy://ntfy.example.org/secrettopic?token=a%0D%0AX-Evil:%201"_s;
    }
    void refused()
    {
        QFETCH(QString, url);
        const auto result = PushTarget::fromUrl(url);
        QVERIFY(std::holds_alternative<QString>(result));
        const QString reason = std::get<QString>(result);
        QVERIFY(reason.startsWith(u"Kein Push-Ziel: "_s));
        QVERIFY(!reason.contains(u"secrettopic"_s));
        QVERIFY(!reason.contains(u'\n'));
    }

    void command()
    {
        QVERIFY(!PushTarget::fromCommand({}));
        QVERIFY(!PushTarget::fromCommand({u""_s, u"-t"_s}));
        const std::optional<PushTarget> target =
            PushTarget::fromCommand({u"/usr/sbin/sendmail"_s, u"-t"_s, u"it's me"_s});
        QVERIFY(target);
        QCOMPARE(target->kind, PushTarget::Kind::command);
        QCOMPARE(target->displayName(), u"sendmail"_s);
        QCOMPARE(target->host(), u"sendmail"_s);
        QCOMPARE(target->spec(), u"/usr/sbin/sendmail -t 'it'\\''s me'"_s);
        QVERIFY(target->id() != PushTarget::fromCommand({u"/usr/sbin/sendmail"_s})->id());
    }

    // The targets come back from the file as they were saved, in order, with their options.
    void settingsRoundTrip()
    {
        const QString path = m_dir.filePath(u"roundtrip/push.json"_s);
        PushTarget ntfy = parsed(u"ntfys://phil:pw@ntfy.example.org/duo?token=tk1"_s);
        ntfy.failures = true;
        const PushTarget hook = parsed(u"json://127.0.0.1:8123/api/webhook/x"_s);
        const PushTarget mail = *PushTarget::fromCommand({u"/usr/sbin/sendmail"_s, u"-t"_s});
        const std::vector<PushTarget> targets{ntfy, hook, mail};

        QVERIFY(PushSettings::save(targets, path));
        QCOMPARE(PushSettings::load(path), targets);

        // An entry that is no target any more is skipped, the others stay.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray entries = document.value(u"targets"_s).toArray();
        entries.prepend(QJsonObject{{u"url"_s, u"file:///etc/passwd"_s}});
        entries.append(QJsonObject{{u"command"_s, QJsonArray{1, 2}}});
        document.insert(u"targets"_s, entries);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(document).toJson());
        file.close();
        QCOMPARE(PushSettings::load(path), targets);

        QVERIFY(PushSettings::load(m_dir.filePath(u"missing/push.json"_s)).empty());
    }

    // The file holds secrets: it is the owner's alone right after saving, also where an older
    // file was readable by all.
    void settingsFileIsPrivate()
    {
        const QString path = m_dir.filePath(u"push.json"_s);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{}");
        old.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);

        QVERIFY(PushSettings::save({parsed(u"ntfy://ntfy.example.org/t0p"_s)}, path));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(PushSettings::save({}, m_dir.filePath(u"fresh/push.json"_s)));
        QCOMPARE(modeOf(m_dir.filePath(u"fresh/push.json"_s)), 0600);
    }

    // A write that stops short (a full disk, here a file size limit) leaves the list as it was:
    // a cut file would lose every target.
    void settingsKeptWhenTheWriteStopsShort()
    {
        const QString path = m_dir.filePath(u"short/push.json"_s);
        const std::vector<PushTarget> before{parsed(u"ntfy://ntfy.example.org/t0p"_s)};
        QVERIFY(PushSettings::save(before, path));
        std::vector<PushTarget> many;
        for (int i = 0; i < 200; ++i)
            many.push_back(parsed(u"json://hooks.example.org/endpoint/%1"_s.arg(i)));

        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto signal = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{2048, old.rlim_max};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool saved = PushSettings::save(many, path);
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, signal);

        QVERIFY(!saved);
        QCOMPARE(PushSettings::load(path), before);
    }

    void defaultPathBesideTheSettings()
    {
        QCOMPARE(QFileInfo(PushSettings::defaultPath()).absolutePath(),
                 QFileInfo(SettingsFiles::paths().constFirst()).absolutePath());
        QCOMPARE(QFileInfo(PushSettings::defaultPath()).fileName(), u"push.json"_s);
    }

    // A FIFO or a huge file in the file's place is not read (a FIFO would block the process,
    // a huge file cost its size), even where it would hold valid targets; the contents are
    // never printed.
    void unfitSettingsNotRead_data()
    {
        QTest::addColumn<UnfitFile::Kind>("kind");
        QTest::newRow("fifo") << UnfitFile::Kind::fifo;
        QTest::newRow("link to a fifo") << UnfitFile::Kind::linkToFifo;
        QTest::newRow("huge") << UnfitFile::Kind::oversized;
    }
    void unfitSettingsNotRead()
    {
        QFETCH(UnfitFile::Kind, kind);
        const QString path = m_dir.filePath(u"unfit.json"_s);
        const QByteArray valid =
            "{\"targets\": [{\"url\": \"ntfy://ntfy.example.org/secrettopic\"}]";
        QByteArray content = valid + '}';
        if (kind == UnfitFile::Kind::oversized) {
            // Still valid JSON past the bound: only the size keeps it from being read.
            content = valid + ", \"pad\": \"" + QByteArray(SettingsFiles::maxBytes, 'x') + "\"}";
        }
        QFile::remove(path);
        std::optional<UnfitFile> fifo;
        if (kind == UnfitFile::Kind::oversized) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        } else {
            fifo.emplace(path, kind, content, 0);
            QVERIFY(fifo->made());
        }
        StderrCapture capture;
        QVERIFY(PushSettings::load(path).empty());
        const QByteArray said = capture.text();
        QVERIFY(!said.contains("secrettopic"));
        QFile::remove(path);
    }

    // ntfy: the text as the body, the headers it reads, the token as a bearer.
    void ntfyRequest()
    {
        PushMessage message;
        message.kind = PushMessage::Kind::available;
        message.title = u"iPhone Duo abholbar: 2 Treffer in 1 Stores"_s;
        message.lines = {u"Köln Schildergasse: Duo 256 GB Weiß"_s, u"Köln: Duo 128 GB"_s};
        message.click = QUrl(u"https://shop.example.com/duo?x=1"_s);
        const PushRequest::Post post =
            PushRequest::post(parsed(u"ntfys://ntfy.example.org/duo?token=tk_1"_s), message);
        const QNetworkRequest &request = post.request;
        QCOMPARE(request.url(), QUrl(u"https://ntfy.example.org/duo"_s));
        QCOMPARE(post.body, message.lines.join(u'\n').toUtf8());
        QCOMPARE(request.rawHeader("Title"), message.title.toUtf8());
        QCOMPARE(request.rawHeader("Priority"), "4");
        QCOMPARE(request.rawHeader("Tags"), "iphone");
        QCOMPARE(request.rawHeader("Click"), "https://shop.example.com/duo?x=1");
        QCOMPARE(
            request.rawHeader("Actions"),
            "=?UTF-8?B?" +
                u"view, Im Shop öffnen, https://shop.example.com/duo?x=1"_s.toUtf8().toBase64() +
                "?=");
        QCOMPARE(request.rawHeader("Authorization"), "Bearer tk_1");
        QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
                 int(QNetworkRequest::ManualRedirectPolicy));
        QCOMPARE(request.transferTimeout(), 10'000);

        // Any other kind is of normal priority; a non-ASCII title is an encoded word.
        message.kind = PushMessage::Kind::failing;
        message.title = u"Abholscout: seit 30 Minuten keine Abfrage möglich"_s;
        message.click = QUrl();
        const PushRequest::Post failing =
            PushRequest::post(parsed(u"ntfy://u:p@ntfy.example.org/duo"_s), message);
        QCOMPARE(failing.request.rawHeader("Priority"), "3");
        QCOMPARE(failing.request.rawHeader("Title"),
                 "=?UTF-8?B?" + message.title.toUtf8().toBase64() + "?=");
        QVERIFY(!failing.request.hasRawHeader("Click"));
        QVERIFY(!failing.request.hasRawHeader("Actions"));
        QCOMPARE(failing.request.rawHeader("Authorization"),
                 "Basic " + QByteArray("u:p").toBase64());
    }

    // A webhook and a command get the document; the test message is one and the same for all.
    void documentForWebhookAndCommand()
    {
        const PushMessage message = PushMessage::test(QUrl(u"https://shop.example.com/duo"_s));
        QCOMPARE(message.kind, PushMessage::Kind::test);
        QCOMPARE(message.title, u"Abholscout: Testnachricht"_s);
        const QJsonObject expected{
            {u"event"_s, u"test"_s},
            {u"summary"_s, u"Abholscout: Testnachricht"_s},
            {u"lines"_s,
             QJsonArray{u"Diese Nachricht kam an: Pushes von Abholscout erreichen dieses Ziel."_s}},
        };
        QCOMPARE(message.document, expected);

        const PushRequest::Post post =
            PushRequest::post(parsed(u"jsons://hooks.example.com/h"_s), message);
        QCOMPARE(post.request.header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                 "application/json");
        QVERIFY(!post.request.hasRawHeader("Authorization"));
        QCOMPARE(QJsonDocument::fromJson(post.body).object(), expected);
        QVERIFY(!post.body.contains('\n'));

        const QByteArray input = PushRequest::standardInput(message);
        QVERIFY(input.endsWith('\n'));
        QCOMPARE(input.count('\n'), 1);
        QCOMPARE(QJsonDocument::fromJson(input).object(), expected);
    }
};

QTEST_GUILESS_MAIN(tst_PushTarget)
#include "tst_pushtarget.moc"
