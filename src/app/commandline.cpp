#include "app/commandline.h"

#include "app/historyoutput.h"
#include "app/onceoutput.h"
#include "model/appidentity.h"
#include "service/shopaddress.h"

#include <QStringView>

#include <array>
#include <utility>

namespace {

constexpr QStringView onceSwitch = u"--once";
constexpr QStringView watchSwitch = u"--watch";
constexpr QStringView jsonSwitch = u"--json";
constexpr QStringView storeOption = u"--store";
constexpr QStringView storeWithValue = u"--store="; // --store=TEXT
constexpr QStringView onlyAvailableSwitch = u"--only-available";
constexpr QStringView changedSwitch = u"--changed";
constexpr QStringView watchedSwitch = u"--watched";
constexpr QStringView quietSwitch = u"--quiet";
constexpr QStringView colourOption = u"--color";
constexpr QStringView colourWithValue = u"--color="; // --color=WHEN
constexpr QStringView helpSwitch = u"--help";
constexpr QStringView shortHelpSwitch = u"-h";
constexpr QStringView versionSwitch = u"--version";
constexpr QStringView backgroundSwitch = u"--background";
constexpr QStringView historySwitch = u"--history";
constexpr QStringView daysOption = u"--days";
constexpr QStringView daysWithValue = u"--days="; // --days=N

// The mode switches, and the options that only a mode gives a meaning: any of them makes the
// command line ours.
constexpr std::array<QStringView, 14> ownOptions{
    onceSwitch,          watchSwitch,   historySwitch,   jsonSwitch,   storeOption,
    onlyAvailableSwitch, changedSwitch, watchedSwitch,   quietSwitch,  colourOption,
    daysOption,          helpSwitch,    shortHelpSwitch, versionSwitch};

bool isOwn(const QString &argument)
{
    if (argument.startsWith(storeWithValue) || argument.startsWith(colourWithValue) ||
        argument.startsWith(daysWithValue))
        return true;
    for (QStringView option : ownOptions) {
        if (argument == option)
            return true;
    }
    return false;
}

// Which modes give an option its meaning.
enum class Needs { anyMode, onceOrWatch, history };

QString needsText(Needs needs)
{
    switch (needs) {
    case Needs::anyMode:
        return QStringLiteral("--once, --watch oder --history");
    case Needs::onceOrWatch:
        return QStringLiteral("--once oder --watch");
    case Needs::history:
        break;
    }
    return QStringLiteral("--history");
}

QString executable()
{
    return QString::fromLatin1(AppIdentity::executable);
}

QString problemLine(const QString &what)
{
    return QStringLiteral("%1: %2; siehe %1 --help").arg(executable(), what);
}

CommandLine usageError(const QString &what)
{
    CommandLine result;
    result.mode = CommandLine::Mode::usage;
    result.problem = problemLine(what);
    return result;
}

std::optional<CommandLine::Colour> colourNamed(QStringView name)
{
    if (name == u"auto")
        return CommandLine::Colour::automatic;
    if (name == u"always")
        return CommandLine::Colour::always;
    if (name == u"never")
        return CommandLine::Colour::never;
    return std::nullopt;
}

// One option of the help text: how it is written, and what it does.
struct HelpEntry
{
    QString option;
    QString meaning;
};

// `entries` as a two-column list: the options indented by two blanks, the meanings wrapped in a
// column of their own.
QString helpList(const std::vector<HelpEntry> &entries, int column)
{
    QString text;
    for (const HelpEntry &entry : entries) {
        QString head = QStringLiteral("  ") + entry.option;
        if (OnceOutput::displayWidth(head) + 1 > column) {
            // Too long for the column: the meaning starts on a line of its own.
            text += head + u'\n';
            head.clear();
        }
        head += QString(column - OnceOutput::displayWidth(head), u' ');
        const QStringList lines =
            CommandLine::wrapped(entry.meaning, CommandLine::helpWidth - column, column);
        text += head + lines.join(u'\n') + u'\n';
    }
    return text;
}

QString paragraph(const QString &text)
{
    return CommandLine::wrapped(text, CommandLine::helpWidth).join(u'\n') + u'\n';
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    CommandLine result;
    bool ours = false;
    for (const QString &argument : arguments)
        ours = ours || isOwn(argument);
    result.background = arguments.contains(backgroundSwitch);
    if (!ours)
        return result;

    bool once = false, watch = false, help = false, version = false, history = false;
    // The options given that only some modes give a meaning, in order.
    QList<std::pair<QString, Needs>> needing;
    const auto note = [&needing](QStringView option, Needs needs) {
        needing.append({option.toString(), needs});
    };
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
        } else if (argument == watchSwitch) {
            watch = true;
        } else if (argument == jsonSwitch) {
            result.json = true;
            note(jsonSwitch, Needs::anyMode);
        } else if (argument == onlyAvailableSwitch) {
            result.onlyAvailable = true;
            note(onlyAvailableSwitch, Needs::onceOrWatch);
        } else if (argument == changedSwitch) {
            result.changed = true;
            note(changedSwitch, Needs::onceOrWatch);
        } else if (argument == watchedSwitch) {
            result.watched = true;
            note(watchedSwitch, Needs::onceOrWatch);
        } else if (argument == quietSwitch) {
            result.quiet = true;
            note(quietSwitch, Needs::onceOrWatch);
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
            note(daysOption, Needs::history);
        } else if (argument == storeOption || argument == colourOption) {
            // The next argument is the value, whatever it looks like ("--store -x" searches
            // for "-x"); only the end of the list leaves the option without one.
            if (i + 1 == arguments.size())
                return usageError(QStringLiteral("Option \"%1\" braucht einen Wert").arg(argument));
            const QString &value = arguments.at(++i);
            if (argument == storeOption) {
                result.store = value;
                note(storeOption, Needs::anyMode);
            } else {
                const std::optional<Colour> colour = colourNamed(value);
                if (!colour)
                    return usageError(QStringLiteral("\"%1\" ist kein Wert für --color (auto, "
                                                     "always oder never)")
                                          .arg(ShopAddress::printable(value)));
                result.colour = *colour;
                note(colourOption, Needs::onceOrWatch);
            }
        } else if (argument.startsWith(storeWithValue)) {
            result.store = argument.mid(storeWithValue.size());
            note(storeOption, Needs::anyMode);
        } else if (argument.startsWith(colourWithValue)) {
            const QString value = argument.mid(colourWithValue.size());
            const std::optional<Colour> colour = colourNamed(value);
            if (!colour)
                return usageError(
                    QStringLiteral("\"%1\" ist kein Wert für --color (auto, always oder never)")
                        .arg(ShopAddress::printable(value)));
            result.colour = *colour;
            note(colourOption, Needs::onceOrWatch);
        } else {
            return usageError(argument.startsWith(u'-')
                                  ? QStringLiteral("unbekannte Option \"%1\"")
                                        .arg(ShopAddress::printable(argument))
                                  : QStringLiteral("unerwartetes Argument \"%1\"")
                                        .arg(ShopAddress::printable(argument)));
        }
    }
    if (help) {
        result.mode = Mode::help;
        return result;
    }
    if (version) {
        result.mode = Mode::version;
        return result;
    }
    QStringList modes;
    for (const auto &[given, name] :
         {std::pair{once, onceSwitch}, {watch, watchSwitch}, {history, historySwitch}}) {
        if (given)
            modes << name.toString();
    }
    if (modes.size() > 1)
        return usageError(QStringLiteral("\"%1\" und \"%2\" schließen einander aus")
                              .arg(modes.at(0), modes.at(1)));
    result.mode = once ? Mode::once : watch ? Mode::watch : history ? Mode::history : Mode::window;
    for (const auto &[option, needs] : std::as_const(needing)) {
        const bool fits = needs == Needs::anyMode       ? result.mode != Mode::window
                          : needs == Needs::onceOrWatch ? once || watch
                                                        : history;
        if (!fits)
            return usageError(
                QStringLiteral("\"%1\" gilt nur mit %2").arg(option, needsText(needs)));
    }
    return result;
}

QStringList CommandLine::wrapped(const QString &text, int width, int indent)
{
    QStringList lines;
    QString line;
    int lineWidth = 0;
    const QString margin(indent, u' ');
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const int wordWidth = OnceOutput::displayWidth(word);
        if (!line.isEmpty() && lineWidth + 1 + wordWidth > width) {
            lines << line;
            line.clear();
            lineWidth = 0;
        }
        if (!line.isEmpty()) {
            line += u' ';
            ++lineWidth;
        }
        line += word;
        lineWidth += wordWidth;
    }
    lines << line;
    for (qsizetype i = 1; i < lines.size(); ++i)
        lines[i].prepend(margin);
    return lines;
}

QString CommandLine::usage()
{
    const QString name = executable();
    // The meanings' columns: two blanks, the longest name of the list, two blanks.
    constexpr int column = 21;
    constexpr int environmentColumn = 23;
    constexpr int statusColumn = 7;
    QString text;
    const QString synopsis = QStringLiteral("Aufruf: %1 ").arg(name);
    text += synopsis + QStringLiteral("[--once | --watch] [--json] [--store TEXT] "
                                      "[--only-available]\n");
    text += QString(synopsis.size(), u' ') +
            QStringLiteral("[--changed] [--watched] [--quiet] [--color=WANN]\n");
    text += QStringLiteral("        %1 --history [--json] [--store TEXT] [--days N]\n").arg(name);
    text += paragraph(QStringLiteral("Ohne Optionen öffnet %1 sein Fenster (Qt-Optionen wie "
                                     "-platform und -style gelten dort).")
                          .arg(name));
    text += u'\n';
    text += helpList(
        {
            {QStringLiteral("--background"),
             QStringLiteral("das Fenster verborgen starten, wenn es eine Leiste mit Symbolen gibt "
                            "(so startet es beim Anmelden)")},
            {QStringLiteral("--once"),
             QStringLiteral("einmal alle Stores abfragen, das Ergebnis ausgeben und enden (ohne "
                            "Fenster und ohne Bildschirm)")},
            {QStringLiteral("--watch"),
             QStringLiteral("ohne Fenster laufen und abfragen wie das Fenster (beim Start, zum "
                            "Verkaufsstart, alle 5 Minuten); nach jeder Abfrage das neu "
                            "Abholbare ausgeben und als Mitteilung zeigen")},
            {QStringLiteral("--json"),
             QStringLiteral("das Ergebnis als JSON-Dokument statt als Tabelle (mit --watch: "
                            "ein Dokument je Zeile)")},
            {QStringLiteral("--store TEXT"),
             QStringLiteral("nur Stores, deren Stadt und Name TEXT enthalten (wie das Suchfeld)")},
            {QStringLiteral("--only-available"),
             QStringLiteral("nur Stores, die gerade etwas zur Abholung haben (wie „Nur "
                            "verfügbar“)")},
            {QStringLiteral("--changed"),
             QStringLiteral("nur Felder, die bei dieser Abfrage abholbar geworden sind; ohne "
                            "solche wird nichts ausgegeben")},
            {QStringLiteral("--watched"),
             QStringLiteral("nur Felder, die im Fenster unter Benachrichtigungen angehakt "
                            "sind")},
            {QStringLiteral("--quiet"),
             QStringLiteral("auf der Standardfehlerausgabe nur Fehler, keine Hinweise")},
            {QStringLiteral("--color=WANN"),
             QStringLiteral("Farbe: auto (auf einem Terminal, ohne NO_COLOR, TERM nicht dumb; "
                            "Vorgabe), always oder never")},
            {QStringLiteral("--history"),
             QStringLiteral("die aufgezeichneten Zeiträume je Store und Variante ausgeben (mit "
                            "--json als JSON Lines, eine Zeile je Zeitraum)")},
            {QStringLiteral("--days N"),
             QStringLiteral("mit --history: die letzten N Tage (1 bis %1, sonst %2)")
                 .arg(HistoryOutput::maxDays)
                 .arg(CommandLine::defaultDays)},
            {QStringLiteral("--self-test"), QStringLiteral("die eingebauten Prüfungen ausführen")},
            {QStringLiteral("-h, --help"), QStringLiteral("diese Hilfe zeigen")},
            {QStringLiteral("--version"), QStringLiteral("die Version zeigen")},
        },
        column);
    text += QStringLiteral("\nUmgebung:\n");
    text += helpList(
        {
            {QStringLiteral("ABHOLSCOUT_SHOP_URL"),
             QStringLiteral(
                 "die Adresse des Shops (http oder https) statt der Einstellung „shopURL“")},
            {QStringLiteral("NO_COLOR"),
             QStringLiteral("gesetzt (auch leer): keine Farbe mit --color=auto")},
        },
        environmentColumn);
    text += QStringLiteral("\nExit-Status von --once:\n");
    text += helpList(
        {
            {QStringLiteral("0"),
             QStringLiteral("mindestens ein ausgegebenes Feld ist abholbar (mit --changed: neu "
                            "abholbar)")},
            {QStringLiteral("1"), QStringLiteral("keines")},
            {QStringLiteral("2"),
             QStringLiteral("Aufruf- oder Einstellungsfehler (auch ohne HOME)")},
            {QStringLiteral("3"), QStringLiteral("der Shop lieferte keine Daten")},
            {QStringLiteral("4"),
             QStringLiteral("vor dem Verkaufsstart (dann wird nichts abgefragt)")},
            {QStringLiteral("5"),
             QStringLiteral("das Ergebnis konnte nicht geschrieben werden (voller Datenträger, "
                            "geschlossene Ausgabe, Leser der Pipe fort)")},
            {QStringLiteral("6"),
             QStringLiteral("mit --changed: Neues ausgegeben, aber der Cache konnte es nicht "
                            "vermerken (der nächste Lauf meldet es wieder)")},
            {QStringLiteral("7"),
             QStringLiteral("der Shop hat gebeten zu warten (Retry-After); bis dahin wird "
                            "nichts abgefragt")},
            {QStringLiteral("130"),
             QStringLiteral("abgebrochen durch SIGINT (Strg+C), 143 durch SIGTERM, 129 durch "
                            "SIGHUP; der Cache wird trotzdem gespeichert")},
        },
        statusColumn);
    text += QStringLiteral("\nExit-Status von --watch:\n");
    text += helpList(
        {
            {QStringLiteral("0"),
             QStringLiteral("beendet durch SIGTERM, SIGINT oder SIGHUP (nach dem Speichern)")},
            {QStringLiteral("2"), QStringLiteral("Aufruf- oder Einstellungsfehler")},
            {QStringLiteral("5"),
             QStringLiteral("ein Ergebnis konnte nicht geschrieben werden (wie bei --once; nach "
                            "dem Speichern)")},
        },
        statusColumn);
    text += QStringLiteral("\nExit-Status von --history:\n");
    text += helpList(
        {
            {QStringLiteral("0"),
             QStringLiteral("ausgegeben, auch wenn der Zeitraum keinen Verlauf hat")},
            {QStringLiteral("2"), QStringLiteral("Aufruf- oder Einstellungsfehler")},
            {QStringLiteral("5"),
             QStringLiteral("das Ergebnis konnte nicht geschrieben werden (voller Datenträger, "
                            "geschlossene Ausgabe, Leser der Pipe fort)")},
            {QStringLiteral("6"),
             QStringLiteral("der Verlauf lässt sich nicht lesen (beschädigt, gesperrt, keine "
                            "Datei, von einer neueren Version); er bleibt unverändert")},
        },
        statusColumn);
    return text;
}

QString CommandLine::versionLine()
{
    return executable() + u' ' + QString::fromLatin1(AppIdentity::version);
}
