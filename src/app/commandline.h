#pragma once

#include <QString>
#include <QStringList>

// The program's own options besides "--self-test" (which the entry checks first and which wins
// over all of them).
//
// Only an argument equal to one of the mode switches "--once", "--history", "--help", "-h" or
// "--version" makes the command line ours ("--background" is the window's one option, taken
// wherever it stands): then every argument must be one of the options below, and an
// unknown one or a missing value is a usage error. Without a mode switch the window starts and
// all arguments are left to Qt (-platform, -style, ...), as they always were.
class CommandLine
{
public:
    enum class Mode {
        window,  // no mode switch: start the window
        usage,   // a usage error; `problem` says which
        help,    // --help / -h
        version, // --version
        once,    // --once: one refresh, printed
        history, // --history: the recorded runs, printed
    };

    Mode mode = Mode::window;
    bool json = false;          // --json
    bool onlyAvailable = false; // --only-available
    bool background = false;    // --background: the window starts hidden where a tray exists
    QString store;              // --store TEXT or --store=TEXT; empty: every store
    static constexpr int defaultDays = 7;
    int days = defaultDays; // --days N (1 to 90) with --history
    QString problem;        // with Mode::usage: one line naming the argument, with the help hint

    // `arguments` without the program's path. Errors come first, then --help, then --version,
    // then --once, then --history; a repeated --store or --days keeps the last value.
    static CommandLine parse(const QStringList &arguments);

    // The German usage text printed by --help, ending in a line feed.
    static QString usage();
    // "abholscout X.Y.Z", the line printed by --version (without the line feed).
    static QString versionLine();
};
