#include "app/commandline.h"

#include "app/historyoutput.h"
#include "model/appidentity.h"
#include "service/shopaddress.h"

#include <QStringView>

#include <array>

namespace {

constexpr QStringView onceSwitch = u"--once";
constexpr QStringView jsonSwitch = u"--json";
constexpr QStringView storeOption = u"--store";
constexpr QStringView storeWithValue = u"--store="; // --store=TEXT
constexpr QStringView onlyAvailableSwitch = u"--only-available";
constexpr QStringView helpSwitch = u"--help";
constexpr QStringView shortHelpSwitch = u"-h";
constexpr QStringView versionSwitch = u"--version";
constexpr QStringView backgroundSwitch = u"--background";
constexpr QStringView historySwitch = u"--history";
constexpr QStringView daysOption = u"--days";
constexpr QStringView daysWithValue = u"--days="; // --days=N

constexpr std::array<QStringView, 5> modeSwitches{onceSwitch, helpSwitch, shortHelpSwitch,
                                                  versionSwitch, historySwitch};

QString executable()
{
    return QString::fromLatin1(AppIdentity::executable);
}

QString problemLine(const QString &what)
{
    return QStringLiteral("%1: %2; siehe %1 --help").arg(executable(), what);
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine result;
    bool ours = false;
    for (const QString &argument : arguments) {
        for (QStringView modeSwitch : modeSwitches)
            ours = ours || argument == modeSwitch;
    }
    result.background = arguments.contains(backgroundSwitch);
    if (!ours)
        return result;

    bool once = false, help = false, version = false, history = false;
    // --days N: a whole number of days that the history keeps.
    const auto takeDays = [&result](const QString &value) {
        bool ok = false;
        const int days = value.toInt(&ok);
        if (ok && days >= 1 && days <= HistoryOutput::maxDays) {
            result.days = days;
            return true;
        }
        result.mode = Mode::usage;
        result.problem = problemLine(QStringLiteral("Option \"%1\" braucht eine Zahl von 1 bis %2")
                                         .arg(daysOption)
                                         .arg(HistoryOutput::maxDays));
        return false;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == onceSwitch) {
            once = true;
        } else if (argument == jsonSwitch) {
            result.json = true;
        } else if (argument == onlyAvailableSwitch) {
            result.onlyAvailable = true;
        } else if (argument == helpSwitch || argument == shortHelpSwitch) {
            help = true;
        } else if (argument == versionSwitch) {
            version = true;
        } else if (argument == backgroundSwitch) {
            // the window's option; with a mode switch it has nothing to do
        } else if (argument == historySwitch) {
            history = true;
        } else if (argument == daysOption || argument.startsWith(daysWithValue)) {
            const bool separate = argument == daysOption;
            if (separate && i + 1 == arguments.size()) {
                takeDays(QString());
                return result;
            }
            if (!takeDays(separate ? arguments.at(++i) : argument.mid(daysWithValue.size())))
                return result;
        } else if (argument == storeOption) {
            // The next argument is the value, whatever it looks like ("--store -x" searches
            // for "-x"); only the end of the list leaves the option without one.
            if (i + 1 == arguments.size()) {
                result.mode = Mode::usage;
                result.problem = problemLine(
                    QStringLiteral("Option \"%1\" braucht einen Wert").arg(storeOption));
                return result;
            }
            result.store = arguments.at(++i);
        } else if (argument.startsWith(storeWithValue)) {
            result.store = argument.mid(storeWithValue.size());
        } else {
            result.mode = Mode::usage;
            result.problem = problemLine(argument.startsWith(u'-')
                                             ? QStringLiteral("unbekannte Option \"%1\"")
                                                   .arg(ShopAddress::printable(argument))
                                             : QStringLiteral("unerwartetes Argument \"%1\"")
                                                   .arg(ShopAddress::printable(argument)));
            return result;
        }
    }
    if (once && history && !help && !version) {
        result.mode = Mode::usage;
        result.problem = problemLine(QStringLiteral("\"%1\" und \"%2\" schließen einander aus")
                                         .arg(onceSwitch, historySwitch));
        return result;
    }
    result.mode = help      ? Mode::help
                  : version ? Mode::version
                  : once    ? Mode::once
                  : history ? Mode::history
                            : Mode::window;
    return result;
}

QString CommandLine::usage()
{
    return QStringLiteral(
               "Aufruf: %1 [--once [--json] [--store TEXT] [--only-available]]\n"
               "       %1 --history [--json] [--store TEXT] [--days N]\n"
               "Ohne Optionen öffnet %1 sein Fenster.\n"
               "\n"
               "  --background       das Fenster verborgen starten, wenn es eine Leiste mit\n"
               "                     Symbolen gibt (so startet es beim Anmelden)\n"
               "  --once             einmal alle Stores abfragen, das Ergebnis ausgeben und enden\n"
               "                     (ohne Fenster und ohne Bildschirm)\n"
               "  --json             das Ergebnis als JSON-Dokument statt als Tabelle\n"
               "  --store TEXT       nur Stores, deren Stadt und Name TEXT enthalten "
               "(wie das Suchfeld)\n"
               "  --only-available   nur Stores, die gerade etwas zur Abholung haben "
               "(wie „Nur verfügbar“)\n"
               "  --history          die aufgezeichneten Zeiträume je Store und Variante ausgeben\n"
               "                     (mit --json als JSON Lines, eine Zeile je Zeitraum)\n"
               "  --days N           mit --history: die letzten N Tage (1 bis 90, sonst 7)\n"
               "  --self-test        die eingebauten Prüfungen ausführen\n"
               "  -h, --help         diese Hilfe zeigen\n"
               "  --version          die Version zeigen\n"
               "\n"
               "Exit-Status von --once: 0 mindestens ein ausgegebenes Feld ist abholbar, 1 "
               "keines,\n"
               "2 Aufruf- oder Einstellungsfehler, 3 der Shop lieferte keine Daten,\n"
               "4 vor dem Verkaufsstart (dann wird nichts abgefragt),\n"
               "5 das Ergebnis konnte nicht geschrieben werden.\n")
        .arg(executable());
}

QString CommandLine::versionLine()
{
    return executable() + u' ' + QString::fromLatin1(AppIdentity::version);
}
