#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's own options besides "--self-test" (which the entry checks first and which wins
// over all of them).
//
// An argument equal to one of the program's options (the mode switches "--once", "--watch",
// "--history", "--help", "-h", "--version", and the options that only mean something with a
// mode) makes the command line ours ("--background" is the window's one option, taken wherever
// it stands): then every argument must be one of the options below, and an unknown one or a
// missing value is a usage error. Without one of them the window starts and
// all arguments are left to Qt (-platform, -style, ...), as they always were.
class CommandLine
{
public:
    enum class Mode {
        window,  // no option of ours: start the window
        usage,   // a usage error; `problem` says which
        help,    // --help / -h
        version, // --version
        once,    // --once: one refresh, printed
        watch,   // --watch: the automatic refreshes without a window, news printed
        history, // --history: the recorded runs, printed
    };
    // --color=WHEN: colour on standard output.
    enum class Colour {
        automatic, // on a terminal, unless NO_COLOR is set or TERM is "dumb"
        always,
        never,
    };

    Mode mode = Mode::window;
    bool json = false;          // --json
    bool onlyAvailable = false; // --only-available
    bool changed = false;       // --changed: only the cells that became available
    bool watched = false;       // --watched: only the cells of the window's watch list
    bool quiet = false;         // --quiet: no notices on standard error, only errors
    bool background = false;    // --background: the window starts hidden where a tray exists
    bool frugal = false;        // --frugal: locations already answered in a refresh are skipped
    // --max-age SECONDS with --once: printed from the cache, without a request, when a complete
    // refresh at most that old is on record beside it.
    std::optional<int> maxAge;
    Colour colour = Colour::automatic;
    QString store; // --store TEXT or --store=TEXT; empty: every store
    static constexpr int defaultDays = 7;
    int days = defaultDays; // --days N (1 to 90) with --history
    QString problem;        // with Mode::usage: one line naming the argument, with the help hint

    // `arguments` without the program's path. Errors come first, then --help, then --version,
    // then --once, --watch or --history; a repeated --store, --color or --days keeps the last
    // value.
    static CommandLine parse(const QStringList &arguments);

    // The German usage text printed by --help, ending in a line feed; no line is wider than
    // helpWidth display columns.
    static constexpr int helpWidth = 80;
    static QString usage();
    // "abholscout X.Y.Z", the line printed by --version (without the line feed).
    static QString versionLine();
};
