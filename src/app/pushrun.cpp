#include "app/pushrun.h"

#include "app/console.h"
#include "display/matrixlayout.h"
#include "model/appidentity.h"
#include "push/pushdelivery.h"
#include "push/pushmessage.h"
#include "push/pushsettings.h"
#include "push/pushtarget.h"
#include "service/shopaddress.h"
#include "tracker/settingsfiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace {

// "Webhook  hooks.example.org/ab… (auch Störungen)": the kind in a column of its own, what the
// target may show of itself, and whether it is told of failures too.
QString described(const PushTarget &target)
{
    constexpr int kindWidth = 7; // "Webhook"
    QString text = PushTarget::kindName(target.kind).leftJustified(kindWidth) +
                   QStringLiteral("  ") + target.displayName();
    if (target.failures)
        text += QStringLiteral(" (auch Störungen)");
    return text;
}

// Writes `text` to standard output: `status` when it got there, else the one line and status 5.
int print(const QString &text, int status)
{
    if (Console::writeOut(text.toUtf8()))
        return status;
    Console::resultNotWritten();
    return PushCli::notWritten;
}

int list(const std::vector<PushTarget> &targets)
{
    if (targets.empty())
        return print(QStringLiteral("Kein Push-Ziel eingerichtet.\n"), PushCli::done);
    const int numberWidth = int(QString::number(targets.size()).size());
    QString text;
    for (std::size_t i = 0; i < targets.size(); ++i)
        text += QString::number(i + 1).rightJustified(numberWidth) + QStringLiteral("  ") +
                described(targets[i]) + u'\n';
    return print(text, PushCli::done);
}

// Writes `targets` in place of what the file gave, `before`. A file that gave none is replaced
// only when it is missing or lists none: one that could not be read (not JSON, not a regular
// file, too large) may hold the user's targets, and is theirs to mend, not ours to overwrite.
bool saved(const std::vector<PushTarget> &targets, const std::vector<PushTarget> &before)
{
    const QString path = PushSettings::defaultPath();
    if (before.empty()) {
        const QFileInfo info(path);
        bool listsNone = !info.exists() && !info.isSymLink();
        if (!listsNone && info.isFile() && info.size() <= SettingsFiles::maxBytes) {
            QFile file(path);
            const QJsonDocument document = file.open(QIODevice::ReadOnly)
                                               ? QJsonDocument::fromJson(file.readAll())
                                               : QJsonDocument();
            listsNone = document.isObject() &&
                        document.object().value(QStringLiteral("targets")).toArray().isEmpty();
        }
        if (!listsNone) {
            Console::error(QStringLiteral("Die Push-Ziele bleiben, wie sie sind: %1 lässt sich "
                                          "nicht lesen; bitte prüfen oder entfernen.")
                               .arg(path));
            return false;
        }
    }
    return PushSettings::save(targets, path);
}

// Adds the targets of the command line after the ones in the file; one that is there already
// (the same URL or command) stays in its place and takes --push-failures as now given.
int add(const std::vector<PushTarget> &before, const std::vector<PushTarget> &added)
{
    std::vector<PushTarget> targets = before;
    QString text;
    for (const PushTarget &target : added) {
        auto same = std::find_if(targets.begin(), targets.end(), [&](const PushTarget &known) {
            return known.id() == target.id();
        });
        const bool known = same != targets.end();
        if (known)
            same->failures = target.failures;
        else
            same = targets.insert(targets.end(), target);
        text += QStringLiteral("Push-Ziel %1 %2: %3\n")
                    .arg(QString::number(same - targets.begin() + 1),
                         known ? QStringLiteral("war schon eingerichtet")
                               : QStringLiteral("hinzugefügt"),
                         described(*same));
    }
    if (!saved(targets, before))
        return PushCli::settingsNotWritten;
    return print(text, PushCli::done);
}

int remove(std::vector<PushTarget> targets, int number)
{
    if (number > int(targets.size())) {
        Console::error(
            targets.empty()
                ? QStringLiteral("kein Push-Ziel eingerichtet, auch keines mit der Nummer %1")
                      .arg(number)
                : QStringLiteral("kein Push-Ziel mit der Nummer %1 (eingerichtet: 1 bis %2); "
                                 "siehe %3 --push-list")
                      .arg(QString::number(number), QString::number(targets.size()),
                           QString::fromLatin1(AppIdentity::executable)));
        return PushCli::usageError;
    }
    const PushTarget gone = targets[std::size_t(number - 1)];
    targets.erase(targets.begin() + (number - 1));
    if (!saved(targets, {gone}))
        return PushCli::settingsNotWritten;
    return print(
        QStringLiteral("Push-Ziel %1 entfernt: %2\n").arg(QString::number(number), described(gone)),
        PushCli::done);
}

// One test message to every target, each tried once (a test says at once whether it arrives,
// instead of trying again for minutes); each failure is said on standard error by the delivery,
// with the target's host and the reason.
int test(const std::vector<PushTarget> &targets)
{
    if (targets.empty()) {
        Console::error(QStringLiteral("Kein Push-Ziel eingerichtet; hinzufügen mit "
                                      "abholscout --push-add URL"));
        return PushCli::noTargets;
    }
    QString problem;
    const std::optional<ShopAddress> shop = ShopAddress::configured(&problem);
    if (!shop) {
        Console::error(problem);
        return PushCli::usageError;
    }
    const PushMessage message = PushMessage::test(MatrixLayout::productPage(shop->url));

    PushDelivery::Options once;
    once.retryDelays.clear();
    PushDelivery delivery(once);
    // The final result of each ticket, whenever it comes (also from within send()).
    std::map<quint64, PushDelivery::Result> finals;
    QObject::connect(&delivery, &PushDelivery::finished, &delivery,
                     [&](const PushDelivery::Result &result) {
                         if (!result.final)
                             return;
                         finals.insert({result.ticket, result});
                         if (finals.size() == targets.size())
                             QCoreApplication::quit();
                     });
    std::vector<quint64> tickets;
    for (const PushTarget &target : targets)
        tickets.push_back(delivery.send(target, message));
    if (finals.size() < targets.size()) {
        // The delivery ends every attempt in time (one target after another at worst); this
        // only keeps a fault there from holding the command line for good.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &delivery, &QCoreApplication::quit);
        guard.start(once.attemptTimeout * qint64(targets.size()) + std::chrono::seconds(5));
        QCoreApplication::exec();
    }

    QString text;
    int status = PushCli::done;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto result = finals.find(tickets[i]);
        if (result != finals.end() && result->second.delivered) {
            text += QStringLiteral("Test an %1 angekommen\n").arg(targets[i].displayName());
            continue;
        }
        status = PushCli::notDelivered;
        if (result == finals.end())
            Console::error(QStringLiteral("Push an %1 fehlgeschlagen: Zeitüberschreitung")
                               .arg(targets[i].host()));
    }
    return print(text, status);
}

} // namespace

namespace PushCli {

bool handles(CommandLine::Mode mode)
{
    switch (mode) {
    case CommandLine::Mode::pushAdd:
    case CommandLine::Mode::pushList:
    case CommandLine::Mode::pushRemove:
    case CommandLine::Mode::pushTest:
        return true;
    case CommandLine::Mode::window:
    case CommandLine::Mode::usage:
    case CommandLine::Mode::help:
    case CommandLine::Mode::version:
    case CommandLine::Mode::once:
    case CommandLine::Mode::watch:
    case CommandLine::Mode::history:
        break;
    }
    return false;
}

int run(int argc, char **argv, const CommandLine &options)
{
    // Qt's warnings held back, as in the other modes without a window; the program's own lines
    // (the delivery's failures among them) still go out.
    Console::holdBackDiagnostics();
    Console::installMessageHandler();
    QCoreApplication app(argc, argv); // --push-test's event loop and network
    const std::vector<PushTarget> targets = PushSettings::load();
    if (options.mode == CommandLine::Mode::pushAdd)
        return add(targets, options.pushAdded);
    if (options.mode == CommandLine::Mode::pushRemove)
        return remove(targets, options.pushNumber);
    if (options.mode == CommandLine::Mode::pushTest)
        return test(targets);
    return list(targets);
}

} // namespace PushCli
