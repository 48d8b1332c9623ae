#pragma once

#include "push/pushtarget.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The program's own options besides "--self-test" (which the entry checks first and which wins
// over all of them).
//
// An argument equal to one of the program's options (the mode switches "--once", "--watch",
// "--history", "--push-add", "--push-add-command", "--push-list", "--push-remove", "--push-test",
// "--help", "-h", "--version", and the options that only mean something with a mode) makes the
// command line ours ("--background" is the window's one option, taken wherever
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
        // The push targets in their settings file (app/pushrun.h), without a window or the shop:
        pushAdd,    // --push-add URL, --push-add-command PROGRAM [ARG...]: targets added
        pushList,   // --push-list: the targets, numbered
        pushRemove, // --push-remove N: the Nth of the list removed
        pushTest,   // --push-test: a test message sent to every target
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
    // --push-add URL (each one given, in order; checked by PushTarget::fromUrl) and
    // --push-add-command PROGRAM [ARG...] (last), with `failures` set by --push-failures.
    std::vector<PushTarget> pushAdded;
    int pushNumber = 0; // --push-remove N (from 1, as --push-list numbers them)
    QString problem;    // with Mode::usage: one line naming the argument, with the help hint

    // Every argument after the program of --push-add-command is one of its arguments, whatever
    // it looks like ("--self-test" too).
    static constexpr char16_t pushAddCommand[] = u"--push-add-command";

    // `arguments` without the program's path. Errors come first, then --help, then --version,
    // then the modes; a repeated --store, --color, --days or --push-remove keeps the last
    // value, a repeated --push-add adds each.
    static CommandLine parse(const QStringList &arguments);

    // The German usage text printed by --help, ending in a line feed; no line is wider than
    // helpWidth display columns.
    static constexpr int helpWidth = 80;
    static QString usage();
    // "abholscout X.Y.Z", the line printed by --version (without the line feed).
    static QString versionLine();
};
