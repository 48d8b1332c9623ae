#include "app/commandline.h"

#include "model/appidentity.h"
#include "report/historyoutput.h"
#include "report/terminaltext.h"
#include "service/shopaddress.h"

#include <QStringView>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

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

// What the arguments read so far have given.
struct Given
{
    CommandLine options;
    bool once = false, watch = false, history = false, help = false, version = false;
    bool pushAdd = false, pushAddCommand = false, pushList = false, pushRemove = false,
         pushTest = false, pushFailures = false;
    // The arguments after an option that takes all the rest (--push-add-command).
    QStringList rest;
};

// Where an option is allowed, and what it does to the command line.
enum class Place {
    mode,        // a mode switch, --help or --version: makes the command line ours
    anyMode,     // ours, and only with --once, --watch or --history
    onceOrWatch, // ours, and only with --once or --watch
    once,        // ours, and only with --once
    history,     // ours, and only with --history
    pushAdd,     // ours, and only with --push-add or --push-add-command
    window,      // the window's: taken wherever it stands, making nothing ours
    entry,       // the entry's, taken before the command line (--self-test): only in the help
};

QString placeText(Place place)
{
    switch (place) {
    case Place::anyMode:
        return QStringLiteral("--once, --watch oder --history");
    case Place::onceOrWatch:
        return QStringLiteral("--once oder --watch");
    case Place::pushAdd:
        return QStringLiteral("--push-add oder --push-add-command");
    case Place::once:
        return QStringLiteral("--once");
    case Place::history:
    case Place::mode:
    case Place::window:
    case Place::entry:
        break;
    }
    return QStringLiteral("--history");
}

// Takes the option into `given`; `value` is its value for an option that has one (none when
// the arguments ended before it). Returns what is wrong, if anything: the middle of a usage
// error line.
using Setter = std::optional<QString> (*)(Given &given, const std::optional<QString> &value);

// One option of the program: parsing, the usage errors and the help text are made from these.
struct Option
{
    QStringView name;
    QStringView shortName = {}; // the same option in short ("-h"), or empty
    // What its value is called in the help ("TEXT"); empty for a switch. An option with a value
    // takes it as the next argument, whatever that looks like ("--store -x" searches for "-x"),
    // or after "=" in the same one ("--store=TEXT").
    QStringView valueName = {};
    bool helpWithEquals = false; // the help writes it "--color=WANN" rather than "--store TEXT"
    // Its value and every argument after it are its own (given.rest), whatever they look like.
    bool takesRest = false;
    Place place = Place::mode;
    QString (*meaning)() = nullptr; // the help text
    Setter set = nullptr;
};

// The setter of a switch: turns on `flag` of the options or of what is given.
template<auto flag> std::optional<QString> turnsOn(Given &given, const std::optional<QString> &)
{
    if constexpr (std::is_same_v<decltype(flag), bool CommandLine::*>)
        given.options.*flag = true;
    else
        given.*flag = true;
    return std::nullopt;
}

std::optional<QString> valueMissing(QStringView option)
{
    return QStringLiteral("Option \"%1\" braucht einen Wert").arg(option);
}

std::optional<QString> setStore(Given &given, const std::optional<QString> &value)
{
    if (!value)
        return valueMissing(u"--store");
    given.options.store = *value;
    return std::nullopt;
}

// --color=WHEN
std::optional<QString> setColour(Given &given, const std::optional<QString> &value)
{
    if (!value)
        return valueMissing(u"--color");
    if (*value == u"auto")
        given.options.colour = CommandLine::Colour::automatic;
    else if (*value == u"always")
        given.options.colour = CommandLine::Colour::always;
    else if (*value == u"never")
        given.options.colour = CommandLine::Colour::never;
    else
        return QStringLiteral("\"%1\" ist kein Wert für --color (auto, always oder never)")
            .arg(ShopAddress::printable(*value));
    return std::nullopt;
}

// --days N: a whole number of days that the history keeps.
std::optional<QString> setDays(Given &given, const std::optional<QString> &value)
{
    bool ok = false;
    const int days = value ? value->toInt(&ok) : 0;
    if (ok && days >= 1 && days <= HistoryOutput::maxDays) {
        given.options.days = days;
        return std::nullopt;
    }
    return QStringLiteral("Option \"--days\" braucht eine Zahl von 1 bis %1")
        .arg(HistoryOutput::maxDays);
}

// --push-add URL: one more target, its URL checked here, so that a bad one writes nothing.
std::optional<QString> addPushUrl(Given &given, const std::optional<QString> &value)
{
    if (!value)
        return valueMissing(u"--push-add");
    auto target = PushTarget::fromUrl(*value);
    if (const QString *why = std::get_if<QString>(&target)) // a sentence, read here in the line
        return why->endsWith(u'.') ? why->chopped(1) : *why;
    given.options.pushAdded.push_back(std::get<PushTarget>(std::move(target)));
    given.pushAdd = true;
    return std::nullopt;
}

// --push-add-command PROGRAM [ARG...]: the program and the rest of the arguments.
std::optional<QString> addPushCommand(Given &given, const std::optional<QString> &value)
{
    std::optional<PushTarget> target;
    if (value)
        target = PushTarget::fromCommand(QStringList{*value} + given.rest);
    if (!target)
        return QStringLiteral("Option \"%1\" braucht ein Programm")
            .arg(QStringView(CommandLine::pushAddCommand));
    given.options.pushAdded.push_back(std::move(*target));
    given.pushAddCommand = true;
    return std::nullopt;
}

// --push-remove N: a number of --push-list; whether there is such a target is seen when the
// settings are read.
std::optional<QString> setPushNumber(Given &given, const std::optional<QString> &value)
{
    bool ok = false;
    const int number = value ? value->toInt(&ok) : 0;
    if (!ok || number < 1)
        return QStringLiteral("Option \"--push-remove\" braucht eine Zahl ab 1");
    given.options.pushNumber = number;
    given.pushRemove = true;
    return std::nullopt;
}

// --max-age SEK: a whole number of seconds, at most a day.
std::optional<QString> setMaxAge(Given &given, const std::optional<QString> &value)
{
    constexpr int day = 24 * 60 * 60;
    bool ok = false;
    const int seconds = value ? value->toInt(&ok) : 0;
    if (ok && seconds >= 0 && seconds <= day) {
        given.options.maxAge = seconds;
        return std::nullopt;
    }
    return QStringLiteral("Option \"--max-age\" braucht eine Zahl von Sekunden von 0 bis %1")
        .arg(day);
}

// The options in the order of the help text (the synopsis takes them in this order too).
constexpr Option options[] = {
    {.name = u"--background",
     .place = Place::window,
     .meaning =
         [] {
             return QStringLiteral(
                 "das Fenster verborgen starten, wenn es eine Leiste mit Symbolen "
                 "gibt (so startet es beim Anmelden)");
         },
     // with a mode switch it has nothing to do
     .set = turnsOn<&CommandLine::background>},
    {.name = u"--once",
     .meaning =
         [] {
             return QStringLiteral("einmal alle Stores abfragen, das Ergebnis ausgeben und enden "
                                   "(ohne Fenster und ohne Bildschirm)");
         },
     .set = turnsOn<&Given::once>},
    {.name = u"--watch",
     .meaning =
         [] {
             return QStringLiteral("ohne Fenster laufen und abfragen wie das Fenster (beim Start, "
                                   "zum Verkaufsstart, alle 5 Minuten); nach jeder Abfrage das neu "
                                   "Abholbare ausgeben und als Mitteilung zeigen");
         },
     .set = turnsOn<&Given::watch>},
    {.name = u"--json",
     .place = Place::anyMode,
     .meaning =
         [] {
             return QStringLiteral("das Ergebnis als JSON-Dokument statt als Tabelle (mit --watch: "
                                   "ein Dokument je Zeile)");
         },
     .set = turnsOn<&CommandLine::json>},
    {.name = u"--store",
     .valueName = u"TEXT",
     .place = Place::anyMode,
     .meaning =
         [] {
             return QStringLiteral(
                 "nur Stores, deren Stadt und Name TEXT enthalten (wie das Suchfeld)");
         },
     .set = setStore},
    {.name = u"--only-available",
     .place = Place::onceOrWatch,
     .meaning =
         [] {
             return QStringLiteral(
                 "nur Stores, die gerade etwas zur Abholung haben (wie „Nur verfügbar“)");
         },
     .set = turnsOn<&CommandLine::onlyAvailable>},
    {.name = u"--changed",
     .place = Place::onceOrWatch,
     .meaning =
         [] {
             return QStringLiteral(
                 "nur Felder, die bei dieser Abfrage abholbar geworden sind; ohne "
                 "solche wird nichts ausgegeben");
         },
     .set = turnsOn<&CommandLine::changed>},
    {.name = u"--watched",
     .place = Place::onceOrWatch,
     .meaning =
         [] {
             return QStringLiteral(
                 "nur Felder, die im Fenster unter Benachrichtigungen angehakt sind");
         },
     .set = turnsOn<&CommandLine::watched>},
    {.name = u"--quiet",
     .place = Place::onceOrWatch,
     .meaning =
         [] { return QStringLiteral("auf der Standardfehlerausgabe nur Fehler, keine Hinweise"); },
     .set = turnsOn<&CommandLine::quiet>},
    {.name = u"--color",
     .valueName = u"WANN",
     .helpWithEquals = true,
     .place = Place::onceOrWatch,
     .meaning =
         [] {
             return QStringLiteral(
                 "Farbe: auto (auf einem Terminal, ohne NO_COLOR, TERM nicht dumb; "
                 "Vorgabe), always oder never");
         },
     .set = setColour},
    {.name = u"--frugal",
     .place = Place::onceOrWatch,
     .meaning =
         [] {
             return QStringLiteral("sparsam abfragen: eine Postleitzahl auslassen, deren Stores "
                                   "schon eine Antwort derselben Abfrage ganz enthielt (wie "
                                   "„Sparsam abfragen“)");
         },
     .set = turnsOn<&CommandLine::frugal>},
    {.name = u"--max-age",
     .valueName = u"SEK",
     .place = Place::once,
     .meaning =
         [] {
             return QStringLiteral(
                 "mit --once: nichts abfragen und aus dem Cache ausgeben, wenn eine "
                 "vollständige Abfrage höchstens SEK Sekunden alt ist (für cron neben "
                 "dem Fenster oder --watch)");
         },
     .set = setMaxAge},
    {.name = u"--history",
     .meaning =
         [] {
             return QStringLiteral("die aufgezeichneten Zeiträume je Store und Variante ausgeben "
                                   "(mit --json als JSON Lines, eine Zeile je Zeitraum)");
         },
     .set = turnsOn<&Given::history>},
    {.name = u"--days",
     .valueName = u"N",
     .place = Place::history,
     .meaning =
         [] {
             return QStringLiteral("mit --history: die letzten N Tage (1 bis %1, sonst %2)")
                 .arg(HistoryOutput::maxDays)
                 .arg(CommandLine::defaultDays);
         },
     .set = setDays},
    {.name = u"--push-add",
     .valueName = u"URL",
     .meaning =
         [] {
             return QStringLiteral(
                 "ein Ziel für Pushes aufs Handy hinzufügen: ntfy://Host/Thema, ntfys://Host/Thema "
                 "(Zugang mit Benutzer:Passwort@ oder ?token=), json://Host/Pfad oder "
                 "jsons://Host/Pfad für einen Webhook");
         },
     .set = addPushUrl},
    // CommandLine::pushAddCommand, written out: a static member's array is no constant
    // expression for QStringView under the sanitizers.
    {.name = u"--push-add-command",
     .valueName = u"PROGRAMM [ARG …]",
     .takesRest = true,
     .meaning =
         [] {
             return QStringLiteral(
                 "ein Programm als Ziel hinzufügen; es bekommt jeden Push als JSON auf der "
                 "Standardeingabe (ohne Shell; alle Argumente danach gehören zum Programm)");
         },
     .set = addPushCommand},
    {.name = u"--push-failures",
     .place = Place::pushAdd,
     .meaning =
         [] {
             return QStringLiteral(
                 "mit --push-add oder vor --push-add-command: auch pushen, wenn 30 Minuten lang "
                 "keine Daten kommen, und wenn wieder welche kommen");
         },
     .set = turnsOn<&Given::pushFailures>},
    {.name = u"--push-list",
     .meaning =
         [] {
             return QStringLiteral(
                 "die Push-Ziele nummeriert zeigen (nur Host und Anfang des Pfads)");
         },
     .set = turnsOn<&Given::pushList>},
    {.name = u"--push-remove",
     .valueName = u"N",
     .meaning = [] { return QStringLiteral("das Push-Ziel mit der Nummer N entfernen"); },
     .set = setPushNumber},
    {.name = u"--push-test",
     .meaning =
         [] {
             return QStringLiteral("an jedes Push-Ziel eine Testnachricht senden und sagen, ob "
                                   "sie angekommen ist");
         },
     .set = turnsOn<&Given::pushTest>},
    {.name = u"--self-test",
     .place = Place::entry,
     .meaning = [] { return QStringLiteral("die eingebauten Prüfungen ausführen"); }},
    {.name = u"--help",
     .shortName = u"-h",
     .meaning = [] { return QStringLiteral("diese Hilfe zeigen"); },
     .set = turnsOn<&Given::help>},
    {.name = u"--version",
     .meaning = [] { return QStringLiteral("die Version zeigen"); },
     .set = turnsOn<&Given::version>},
};

// The option that `argument` names, and its value when it is given after "=".
struct Named
{
    const Option *option = nullptr;
    std::optional<QString> joinedValue;
};

Named named(const QString &argument)
{
    for (const Option &option : options) {
        if (option.place == Place::entry)
            continue;
        if (argument == option.name ||
            (!option.shortName.isEmpty() && argument == option.shortName))
            return {&option, std::nullopt};
        if (!option.valueName.isEmpty() && argument.size() > option.name.size() &&
            argument.startsWith(option.name) && argument.at(option.name.size()) == u'=')
            return {&option, argument.mid(option.name.size() + 1)};
    }
    return {};
}

// Whether `argument` makes the command line ours.
bool isOwn(const QString &argument)
{
    const Option *option = named(argument).option;
    return option && option->place != Place::window;
}

// How the help names the option: "-h, --help", "--store TEXT", "--color=WANN".
QString helpName(const Option &option)
{
    QString text;
    if (!option.shortName.isEmpty())
        text += option.shortName.toString() + QStringLiteral(", ");
    text += option.name.toString();
    if (!option.valueName.isEmpty())
        text += (option.helpWithEquals ? u'=' : u' ') + option.valueName.toString();
    return text;
}

// "[--store TEXT]" and the like for the options allowed in `places`, in the table's order.
QStringList synopsisOf(std::initializer_list<Place> places)
{
    QStringList items;
    for (const Option &option : options) {
        if (std::find(places.begin(), places.end(), option.place) != places.end())
            items << u'[' + helpName(option) + u']';
    }
    return items;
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
        if (TerminalText::displayWidth(head) + 1 > column) {
            // Too long for the column: the meaning starts on a line of its own.
            text += head + u'\n';
            head.clear();
        }
        head += QString(column - TerminalText::displayWidth(head), u' ');
        const QStringList lines =
            TerminalText::wrapped(entry.meaning, CommandLine::helpWidth - column, column);
        text += head + lines.join(u'\n') + u'\n';
    }
    return text;
}

QString paragraph(const QString &text)
{
    return TerminalText::wrapped(text, CommandLine::helpWidth).join(u'\n') + u'\n';
}

// `items` after `lead`, as many on a line as fit the help's width, the lines after the first
// indented as far as `lead` is long; an item is never broken.
QString packed(const QString &lead, const QStringList &items)
{
    constexpr char16_t keep = u'\u00a0'; // a blank inside an item, not to be broken at
    QStringList kept;
    for (const QString &item : items)
        kept << QString(item).replace(u' ', keep);
    const int indent = TerminalText::displayWidth(lead);
    QString text =
        lead +
        TerminalText::wrapped(kept.join(u' '), CommandLine::helpWidth - indent, indent).join(u'\n');
    return text.replace(keep, u' ') + u'\n';
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    Given given;
    bool ours = false;
    for (const QString &argument : arguments)
        ours = ours || isOwn(argument);
    given.options.background = arguments.contains(u"--background");
    if (!ours)
        return given.options;

    // The options given that only some modes give a meaning, in order.
    QList<const Option *> needing;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const auto [option, joinedValue] = named(argument);
        if (!option) {
            return usageError(argument.startsWith(u'-')
                                  ? QStringLiteral("unbekannte Option \"%1\"")
                                        .arg(ShopAddress::printable(argument))
                                  : QStringLiteral("unerwartetes Argument \"%1\"")
                                        .arg(ShopAddress::printable(argument)));
        }
        std::optional<QString> value = joinedValue;
        // Only the end of the list leaves an option without its value.
        if (!option->valueName.isEmpty() && !value && i + 1 < arguments.size())
            value = arguments.at(++i);
        if (option->takesRest) {
            given.rest = arguments.mid(i + 1);
            i = arguments.size();
        }
        if (const std::optional<QString> problem = option->set(given, value))
            return usageError(*problem);
        if (option->place == Place::anyMode || option->place == Place::onceOrWatch ||
            option->place == Place::once || option->place == Place::history ||
            option->place == Place::pushAdd)
            needing.append(option);
    }
    CommandLine result = given.options;
    if (given.help) {
        result.mode = Mode::help;
        return result;
    }
    if (given.version) {
        result.mode = Mode::version;
        return result;
    }
    QStringList modes; // in the table's order; adding by URL and by command is one mode
    for (const auto &[isGiven, name] :
         {std::pair{given.once, u"--once"},
          {given.watch, u"--watch"},
          {given.history, u"--history"},
          {given.pushAdd, u"--push-add"},
          {given.pushAddCommand && !given.pushAdd, CommandLine::pushAddCommand},
          {given.pushList, u"--push-list"},
          {given.pushRemove, u"--push-remove"},
          {given.pushTest, u"--push-test"}}) {
        if (isGiven)
            modes << QString::fromUtf16(name);
    }
    if (modes.size() > 1)
        return usageError(QStringLiteral("\"%1\" und \"%2\" schließen einander aus")
                              .arg(modes.at(0), modes.at(1)));
    result.mode = given.once                              ? Mode::once
                  : given.watch                           ? Mode::watch
                  : given.history                         ? Mode::history
                  : given.pushAdd || given.pushAddCommand ? Mode::pushAdd
                  : given.pushList                        ? Mode::pushList
                  : given.pushRemove                      ? Mode::pushRemove
                  : given.pushTest                        ? Mode::pushTest
                                                          : Mode::window;
    for (PushTarget &target : result.pushAdded)
        target.failures = given.pushFailures;
    for (const Option *option : std::as_const(needing)) {
        const bool fits = option->place == Place::anyMode
                              ? given.once || given.watch || given.history
                          : option->place == Place::onceOrWatch ? given.once || given.watch
                          : option->place == Place::once        ? given.once
                          : option->place == Place::pushAdd ? given.pushAdd || given.pushAddCommand
                                                            : given.history;
        if (!fits)
            return usageError(QStringLiteral("\"%1\" gilt nur mit %2")
                                  .arg(option->name, placeText(option->place)));
    }
    return result;
}

QString CommandLine::usage()
{
    const QString name = executable();
    // The meanings' columns: two blanks, the longest name of the list, two blanks.
    constexpr int column = 21;
    constexpr int environmentColumn = 23;
    constexpr int statusColumn = 7;
    QString text;
    text += packed(QStringLiteral("Aufruf: %1 ").arg(name),
                   QStringList{QStringLiteral("[--once | --watch]")} +
                       synopsisOf({Place::anyMode, Place::onceOrWatch, Place::once}));
    text += packed(QStringLiteral("        %1 ").arg(name),
                   QStringList{QStringLiteral("--history")} +
                       synopsisOf({Place::anyMode, Place::history}));
    text += packed(QStringLiteral("        %1 ").arg(name),
                   synopsisOf({Place::pushAdd}) + QStringList{QStringLiteral("--push-add URL")});
    text += packed(QStringLiteral("        %1 ").arg(name),
                   synopsisOf({Place::pushAdd}) +
                       QStringList{QStringLiteral("--push-add-command PROGRAMM [ARG …]")});
    text += packed(QStringLiteral("        %1 ").arg(name),
                   QStringList{QStringLiteral("--push-list | --push-remove N | --push-test")});
    text += paragraph(QStringLiteral("Ohne Optionen öffnet %1 sein Fenster (Qt-Optionen wie "
                                     "-platform und -style gelten dort).")
                          .arg(name));
    text += u'\n';
    std::vector<HelpEntry> entries;
    for (const Option &option : options)
        entries.push_back({helpName(option), option.meaning()});
    text += helpList(entries, column);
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
    text += QStringLiteral("\nExit-Status von --push-add, --push-list, --push-remove, "
                           "--push-test:\n");
    text += helpList(
        {
            {QStringLiteral("0"),
             QStringLiteral("erledigt (mit --push-test: jede Testnachricht ist angekommen)")},
            {QStringLiteral("1"),
             QStringLiteral("mit --push-test: nicht jede kam an (je Ziel eine Zeile auf der "
                            "Standardfehlerausgabe)")},
            {QStringLiteral("2"),
             QStringLiteral("Aufruf- oder Einstellungsfehler, auch eine ungültige Adresse oder "
                            "Nummer (dann wird nichts geändert)")},
            {QStringLiteral("3"), QStringLiteral("mit --push-test: kein Push-Ziel eingerichtet")},
            {QStringLiteral("5"),
             QStringLiteral("die Ausgabe konnte nicht geschrieben werden (wie bei --once)")},
            {QStringLiteral("6"),
             QStringLiteral("die Push-Einstellungen konnten nicht geschrieben werden")},
        },
        statusColumn);
    return text;
}

QString CommandLine::versionLine()
{
    return executable() + u' ' + QString::fromLatin1(AppIdentity::version);
}
