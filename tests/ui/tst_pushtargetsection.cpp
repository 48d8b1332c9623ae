// "Aufs Handy" in the watch list popup: the real widget tree offscreen, the push settings in a
// temporary folder, tests sent through a real delivery to loopback push servers.
#include "alerts/watchlist.h"
#include "display/notificationtext.h"
#include "display/storeorder.h"
#include "model/store.h"
#include "push/pushdelivery.h"
#include "push/pushmessage.h"
#include "push/pushsettings.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"
#include "support/testsettings.h"
#include "ui/pushtargetsection.h"
#include "ui/watchlistpopup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QUrl productPage(u"http://127.0.0.1:9/de/shop/buy-iphone/iphone-duo"_s);

// Every text the section shows or tells a screen reader.
QStringList shownTexts(const QWidget *section)
{
    QStringList texts;
    for (const QWidget *widget : section->findChildren<QWidget *>()) {
        texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        if (const auto *field = qobject_cast<const QLineEdit *>(widget))
            texts << field->text();
    }
    return texts;
}

bool shows(const QWidget *section, const QString &part)
{
    const QStringList texts = shownTexts(section);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString &text) { return text.contains(part); });
}

// The rows as they are on screen, in order (rows about to go are hidden already).
QList<QWidget *> rows(const QWidget *section)
{
    QList<QWidget *> shown;
    for (QWidget *row : section->findChildren<QWidget *>(u"pushRow"_s)) {
        if (!row->isHidden())
            shown.append(row);
    }
    std::sort(shown.begin(), shown.end(),
              [](const QWidget *a, const QWidget *b) { return a->y() < b->y(); });
    return shown;
}

template<typename T> T *in(const QWidget *row, const QString &name)
{
    return row->findChild<T *>(name);
}

QString statusOf(const QWidget *row)
{
    const auto *status = in<QLabel>(row, u"pushStatus"_s);
    return status->isHidden() ? QString() : status->text();
}

} // namespace

class tst_PushTargetSection : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    QString m_path;

    // A section of its own in a shown window, as the popup holds it.
    struct Shown
    {
        std::unique_ptr<QWidget> window;
        PushTargetSection *section;
    };
    Shown open(PushDelivery &delivery)
    {
        auto window = std::make_unique<QWidget>();
        auto *section = new PushTargetSection(delivery, productPage, m_path, window.get());
        section->setMinimumHeight(400);
        window->resize(section->width(), 420);
        window->show();
        window->activateWindow();
        // The keyboard focus is in the section only once its window is active.
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("the section's window did not become active");
        return {std::move(window), section};
    }

    // Types `text` into the field as a user does and presses `key` (Enter or Return).
    static void type(PushTargetSection *section, const QString &text, int key = Qt::Key_Return)
    {
        auto *field = section->findChild<QLineEdit *>(u"pushField"_s);
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key(key));
    }

    static PushTarget targetOf(const QString &url)
    {
        return std::get<PushTarget>(PushTarget::fromUrl(url));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        useTestSettings(m_home->path());
        m_path = PushSettings::defaultPath();
        QVERIFY(m_path.startsWith(m_home->path()));
    }

    // What the field takes is in the file (mode 0600) and in a row of its own, by its short
    // name and kind alone: the topic, token or password never appears anywhere in the section.
    void add_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("secrets");
        QTest::addColumn<QStringList>("command");
        QTest::newRow("ntfy with a token")
            << u"ntfy://127.0.0.1:8080/abholscout-geheim-4711?token=tk_SECRET123"_s << u"ntfy"_s
            << QStringList{u"tk_SECRET123"_s, u"abholscout-geheim-4711"_s} << QStringList();
        QTest::newRow("ntfys with a password")
            << u"ntfys://anna:pw-SECRET@ntfy.example.org/alerts-verysecrettopic"_s << u"ntfy"_s
            << QStringList{u"pw-SECRET"_s, u"verysecrettopic"_s} << QStringList();
        QTest::newRow("webhook") << u"json://127.0.0.1:8123/api/webhook/hook-id-SECRET-0123456789"_s
                                 << u"Webhook"_s << QStringList{u"SECRET-0123456789"_s}
                                 << QStringList();
        QTest::newRow("command, quoted, no shell")
            << u"/usr/sbin/sendmail -t \"anna@example.org; rm -rf ~\""_s << u"Befehl"_s
            << QStringList{u"anna@example.org"_s}
            << QStringList{u"/usr/sbin/sendmail"_s, u"-t"_s, u"anna@example.org; rm -rf ~"_s};
    }
    void add()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QStringList, secrets);
        QFETCH(QStringList, command);
        PushDelivery delivery;
        Shown shown = open(delivery);
        PushTargetSection *section = shown.section;
        QVERIFY(!section->findChild<QLabel *>(u"pushEmpty"_s)->isHidden());
        QVERIFY(!section->findChild<QPushButton *>(u"pushTest"_s)->isEnabled());

        type(section, text);

        const std::vector<PushTarget> saved = PushSettings::load(m_path);
        QCOMPARE(saved.size(), std::size_t(1));
        if (command.isEmpty())
            QCOMPARE(saved.front().spec(), text);
        else
            QCOMPARE(saved.front().command, command);
        QCOMPARE(QFile::permissions(m_path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);

        const QList<QWidget *> shownRows = rows(section);
        QCOMPARE(shownRows.size(), 1);
        QCOMPARE(in<QLabel>(shownRows[0], u"pushName"_s)->text(), saved.front().displayName());
        QCOMPARE(in<QLabel>(shownRows[0], u"pushKind"_s)->text(), kind);
        QCOMPARE(in<QPushButton>(shownRows[0], u"pushRemove"_s)->accessibleName(),
                 saved.front().displayName() + u" entfernen"_s);
        QVERIFY(section->findChild<QLabel *>(u"pushEmpty"_s)->isHidden());
        QVERIFY(section->findChild<QLineEdit *>(u"pushField"_s)->text().isEmpty());
        QVERIFY(section->findChild<QPushButton *>(u"pushTest"_s)->isEnabled());
        for (const QString &secret : std::as_const(secrets))
            QVERIFY2(!shows(section, secret), "a secret part of the target is shown");

        // The same again: refused, the file unchanged. "Hinzufügen" does what Enter does.
        auto *field = section->findChild<QLineEdit *>(u"pushField"_s);
        field->setText(text);
        QTest::mouseClick(section->findChild<QPushButton *>(u"pushAdd"_s), Qt::LeftButton);
        QCOMPARE(section->findChild<QLabel *>(u"pushFieldProblem"_s)->text(),
                 u"Dieses Ziel ist schon eingetragen."_s);
        QCOMPARE(PushSettings::load(m_path).size(), std::size_t(1));
        QCOMPARE(rows(section).size(), 1);
    }

    // A text that is no target: its reason under the field, nothing saved, the text left to
    // mend; typing clears the reason.
    void invalid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason"); // empty: PushTarget::fromUrl's
        QTest::newRow("file URL") << u"file:///home/anna/.ssh/id_ed25519"_s << QString();
        QTest::newRow("unknown scheme") << u"ftp://ntfy.example.org/topic"_s << QString();
        QTest::newRow("no host") << u"ntfys:///topic"_s << QString();
        QTest::newRow("no topic") << u"ntfy://ntfy.example.org"_s << QString();
        QTest::newRow("empty program") << u"\"\""_s << u"Kein Programm angegeben."_s;
    }
    void invalid()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        if (reason.isEmpty()) {
            const auto parsed = PushTarget::fromUrl(text);
            QVERIFY(std::holds_alternative<QString>(parsed));
            reason = std::get<QString>(parsed);
        }
        QVERIFY(!reason.isEmpty());
        PushDelivery delivery;
        Shown shown = open(delivery);
        PushTargetSection *section = shown.section;

        type(section, text, Qt::Key_Enter);

        auto *problem = section->findChild<QLabel *>(u"pushFieldProblem"_s);
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), reason);
        QCOMPARE(problem->textFormat(), Qt::PlainText);
        auto *field = section->findChild<QLineEdit *>(u"pushField"_s);
        QCOMPARE(field->text(), text);
        QCOMPARE(field->accessibleDescription(), reason);
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(rows(section).isEmpty());

        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(problem->isHidden());
    }

    // A settings file that cannot be written (a folder in its place): said under the field, no
    // row shown for what was not saved, the text kept.
    void unwritable()
    {
        QVERIFY(QDir().mkpath(m_path));
        PushDelivery delivery;
        Shown shown = open(delivery);
        type(shown.section, u"ntfy://127.0.0.1:8080/thema"_s);
        auto *problem = shown.section->findChild<QLabel *>(u"pushFieldProblem"_s);
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), u"Die Einstellungen konnten nicht gespeichert werden."_s);
        QVERIFY(rows(shown.section).isEmpty());
        QCOMPARE(shown.section->findChild<QLineEdit *>(u"pushField"_s)->text(),
                 u"ntfy://127.0.0.1:8080/thema"_s);
    }

    // Remove and "Auch bei Störungen" edit the file as it is now: what another process added
    // meanwhile stays. The keyboard focus stays in the list.
    void removeAndFailures()
    {
        const PushTarget first = targetOf(u"ntfys://ntfy.example.org/erstes-thema"_s);
        const PushTarget second = targetOf(u"json://127.0.0.1:8123/zweiter-pfad"_s);
        QVERIFY(PushSettings::save({first, second}, m_path));
        PushDelivery delivery;
        Shown shown = open(delivery);
        PushTargetSection *section = shown.section;
        QCOMPARE(rows(section).size(), 2);

        // Space on the second target's box.
        auto *failures = in<QCheckBox>(rows(section)[1], u"pushFailures"_s);
        QCOMPARE(failures->accessibleName(),
                 u"Auch bei Störungen (%1)"_s.arg(second.displayName()));
        QVERIFY(!failures->isChecked());
        failures->setFocus(Qt::TabFocusReason);
        QTest::keyClick(failures, Qt::Key_Space);
        std::vector<PushTarget> saved = PushSettings::load(m_path);
        QCOMPARE(saved.size(), std::size_t(2));
        QVERIFY(!saved[0].failures);
        QVERIFY(saved[1].failures);
        QCOMPARE(QApplication::focusWidget(), failures);

        // Another process adds a third; the window removes the first.
        const PushTarget third = targetOf(u"ntfy://127.0.0.1:8080/drittes"_s);
        QVERIFY(PushSettings::save({saved[0], saved[1], third}, m_path));
        auto *remove = in<QPushButton>(rows(section)[0], u"pushRemove"_s);
        remove->setFocus(Qt::TabFocusReason);
        QTest::keyClick(remove, Qt::Key_Space);
        saved = PushSettings::load(m_path);
        QCOMPARE(saved.size(), std::size_t(2));
        QCOMPARE(saved[0].spec(), second.spec());
        QVERIFY(saved[0].failures);
        QCOMPARE(saved[1].spec(), third.spec());
        QTRY_COMPARE(rows(section).size(), 2);
        QCOMPARE(in<QLabel>(rows(section)[0], u"pushName"_s)->text(), second.displayName());
        QVERIFY(in<QCheckBox>(rows(section)[0], u"pushFailures"_s)->isChecked());
        QCOMPARE(in<QLabel>(rows(section)[1], u"pushName"_s)->text(), third.displayName());
        QCOMPARE(QApplication::focusWidget(), in<QPushButton>(rows(section)[0], u"pushRemove"_s));

        // The last two: the list is empty, the focus back in the field, no test to send.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(in<QPushButton>(rows(section)[0], u"pushRemove"_s), Qt::LeftButton);
        QVERIFY(PushSettings::load(m_path).empty());
        QTRY_VERIFY(rows(section).isEmpty());
        QVERIFY(!section->findChild<QLabel *>(u"pushEmpty"_s)->isHidden());
        QVERIFY(!section->findChild<QPushButton *>(u"pushTest"_s)->isEnabled());
    }

    // "Test senden" sends one test to every target and returns at once, disabled while a test
    // waits for its first answer; each row shows its own result when it comes, whatever the
    // others do. The token goes on the wire and nowhere on screen.
    void testSend()
    {
        PushServer arrives;
        PushServer refuses;
        PushServer hangs;
        QVERIFY(arrives.start() && refuses.start() && hangs.start());
        refuses.setDefault(PushServer::status(401));
        hangs.setDefault(PushServer::never());
        const QString ntfy = arrives.ntfyUrl(u"test-thema-SECRET"_s, u"tk_SECRET"_s);
        const QString webhook = refuses.webhookUrl(u"/hook-SECRET"_s);
        const QString silent = hangs.webhookUrl(u"/still-SECRET"_s);
        QVERIFY(PushSettings::save({targetOf(ntfy), targetOf(webhook), targetOf(silent)}, m_path));
        PushDelivery::Options options;
        options.attemptTimeout = 3s;
        options.retryDelays = {};
        PushDelivery delivery(options);
        Shown shown = open(delivery);
        PushTargetSection *section = shown.section;
        auto *test = section->findChild<QPushButton *>(u"pushTest"_s);
        QVERIFY(test->isEnabled());

        QTest::mouseClick(test, Qt::LeftButton);
        // Back before any server has been reached: nothing waited for the delivery.
        QCOMPARE(arrives.requestCount() + refuses.requestCount() + hangs.requestCount(), 0);
        QVERIFY(!test->isEnabled());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(statusOf(rows(section)[i]), u"Wird gesendet …"_s);

        QTRY_COMPARE(statusOf(rows(section)[0]), u"Angekommen"_s);
        QTRY_COMPARE(statusOf(rows(section)[1]), u"Fehlgeschlagen: HTTP 401"_s);
        QCOMPARE(statusOf(rows(section)[2]), u"Wird gesendet …"_s);
        QVERIFY(!test->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(rows(section)[2]).startsWith(u"Fehlgeschlagen: "), 15000);
        QVERIFY(test->isEnabled());
        QCOMPARE(arrives.requestCount(), 1);
        QCOMPARE(refuses.requestCount(), 1);
        QCOMPARE(arrives.request(0).method, "POST");
        QVERIFY(arrives.request(0).target.startsWith("/test-thema-SECRET"));
        const PushRequest::Post expected =
            PushRequest::post(targetOf(ntfy), PushMessage::test(productPage));
        QCOMPARE(arrives.request(0).body, expected.body);
        for (const QString &secret : {u"SECRET"_s, u"tk_"_s})
            QVERIFY2(!shows(section, secret), "a secret part of a target is shown");

        // The receivers mended: the next test arrives everywhere, and the rows say so.
        refuses.setDefault(PushServer::ok());
        hangs.setDefault(PushServer::ok());
        QTest::keyClick(test, Qt::Key_Space);
        QCOMPARE(statusOf(rows(section)[1]), u"Wird gesendet …"_s);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(statusOf(rows(section)[i]), u"Angekommen"_s);
        QTRY_VERIFY(test->isEnabled());
        QCOMPARE(arrives.requestCount(), 2);
        QCOMPARE(refuses.requestCount(), 2);
    }

    // An attempt that is tried again: the row says so and the button is free at once; the
    // retry's answer replaces the line.
    void testRetried()
    {
        PushServer server;
        QVERIFY(server.start());
        server.enqueue(PushServer::status(503));
        QVERIFY(PushSettings::save({targetOf(server.ntfyUrl(u"wieder"_s))}, m_path));
        PushDelivery::Options options;
        options.attemptTimeout = 5s;
        options.retryDelays = {1s};
        PushDelivery delivery(options);
        Shown shown = open(delivery);
        auto *test = shown.section->findChild<QPushButton *>(u"pushTest"_s);

        QTest::mouseClick(test, Qt::LeftButton);
        QTRY_COMPARE(statusOf(rows(shown.section)[0]),
                     u"Fehlgeschlagen: HTTP 503 · neuer Versuch folgt"_s);
        QVERIFY(test->isEnabled());
        QTRY_COMPARE(statusOf(rows(shown.section)[0]), u"Angekommen"_s);
        QCOMPARE(server.requestCount(), 2);
    }

    // A push of the alerts that failed shows in its target's row, also in a section opened
    // after it failed (the delivery's last failure); one that arrives later replaces it.
    void alertFailureShown()
    {
        PushServer server;
        QVERIFY(server.start());
        server.setDefault(PushServer::status(401));
        const PushTarget target = targetOf(server.ntfyUrl(u"alarm"_s));
        QVERIFY(PushSettings::save({target}, m_path));
        PushDelivery::Options options;
        options.attemptTimeout = 5s;
        PushDelivery delivery(options);
        PushMessage message;
        message.title = u"iPhone Duo abholbar: 1 Treffer in 1 Store"_s;
        message.lines = {u"München OEZ: Sternenweiß 256 GB – Heute abholbar"_s};
        delivery.send(target, message);
        QTRY_VERIFY(!delivery.lastFailure(target.id()).isEmpty());

        Shown shown = open(delivery);
        QCOMPARE(statusOf(rows(shown.section)[0]), u"Fehlgeschlagen: HTTP 401"_s);
        Shown other = open(delivery);

        server.setDefault(PushServer::ok());
        delivery.send(target, message);
        QTRY_COMPARE(statusOf(rows(shown.section)[0]), u"Angekommen"_s);
        QCOMPARE(statusOf(rows(other.section)[0]), u"Angekommen"_s);
    }

    // In the popup, on a screen of 1366 x 768 (this test's own), with more targets than fit:
    // the popup stays on the screen, the list scrolls, and Tab goes from the last store through
    // the field, its button, every row and "Test senden", each scrolled into view.
    void inThePopup()
    {
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(room.size(), QSize(1366, 768));
        std::vector<PushTarget> targets;
        for (int i = 0; i < 9; ++i)
            targets.push_back(targetOf(u"ntfys://ntfy.example.org/thema-%1"_s.arg(i)));
        QVERIFY(PushSettings::save(targets, m_path));
        WatchList watchList;
        PushDelivery delivery;
        QWidget window;
        window.setGeometry(0, 0, 1366, 768);
        auto *bell = new QPushButton(u"Glocke"_s, &window);
        bell->setGeometry(1010, 320, 28, 28);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WatchListPopup popup(watchList, &delivery, productPage, &window);
        popup.popUp(bell);
        QTRY_VERIFY(popup.isVisible());
        QVERIFY2(room.contains(popup.frameGeometry()), "the popup leaves the screen");

        PushTargetSection *section = popup.pushTargets();
        QVERIFY(section && section->isVisible());
        QCOMPARE(rows(section).size(), 9);
        auto *scroll = section->findChild<QScrollArea *>(u"pushList"_s);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);

        // A target written by another process meanwhile is there when it opens again.
        popup.close();
        targets.push_back(targetOf(u"json://127.0.0.1:8123/neu"_s));
        QVERIFY(PushSettings::save(targets, m_path));
        popup.popUp(bell);
        QTRY_VERIFY(popup.isVisible());
        QCOMPARE(rows(section).size(), 10);
        QVERIFY(room.contains(popup.frameGeometry()));

        const std::vector<Store> stores = StoreOrder::all();
        auto *lastStore = popup.findChild<QCheckBox *>(stores.back().id.toString());
        lastStore->setFocus(Qt::TabFocusReason);
        QStringList expected{u"Neues Ziel"_s, u"Hinzufügen"_s};
        for (const PushTarget &target : std::as_const(targets))
            expected << u"Auch bei Störungen (%1)"_s.arg(target.displayName())
                     << target.displayName() + u" entfernen"_s;
        expected << u"Test senden"_s << u"Benachrichtigen, wenn abholbar"_s;
        QStringList order;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(popup.isAncestorOf(focused));
            order << focused->accessibleName();
            if (section->isAncestorOf(focused) &&
                focused->parentWidget()->objectName() == u"pushRow") {
                const QRect onViewport(focused->mapTo(scroll->viewport(), QPoint()),
                                       focused->size());
                QVERIFY2(scroll->viewport()->rect().contains(onViewport),
                         "a focused row is out of view");
            }
        }
        QCOMPARE(order, expected);
    }
};

QTEST_MAIN(tst_PushTargetSection)
#include "tst_pushtargetsection.moc"
