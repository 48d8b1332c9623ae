#include "app/entry.h"

#include "app/commandline.h"
#include "app/console.h"
#include "app/historyrun.h"
#include "app/oncerun.h"
#include "app/pushrun.h"
#include "app/selftest.h"
#include "app/watchrun.h"
#include "history/history.h"
#include "service/shopaddress.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutapp.h"

#include "model/appidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QLatin1StringView>
#include <QStringList>
#include <QStringView>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes `text` to standard output: 0 when it got there, else the one line and status 5, as
// for a result of --once.
int print(const QString &text)
{
    if (Console::writeOut(text.toUtf8()))
        return 0;
    Console::resultNotWritten();
    return OnceRun::notWritten;
}

// Whether the window can find a display. On the desktops of Linux and the BSDs Qt needs an X
// or Wayland display, or a platform named outright (-platform, QT_QPA_PLATFORM); without one it
// would abort. Elsewhere (macOS) there always is one.
bool displayFound(const QStringList &arguments)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    // Qt reads its options with one dash or two.
    return arguments.contains(QStringLiteral("-platform")) ||
           arguments.contains(QStringLiteral("--platform"));
#else
    Q_UNUSED(arguments);
    return true;
#endif
}

// A standard stream that the caller closed gets a stand-in that cannot be written (/dev/null
// opened for reading), so that no file the program opens later takes its number and receives
// the output, and a write to it fails as a write to a closed stream does.
void holdClosedStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int stand = ::open("/dev/null", O_RDONLY);
        if (stand >= 0 && stand != fd) {
            ::dup2(stand, fd);
            ::close(stand);
        }
    }
}

// The XDG base directories are absolute paths; a relative value is to be ignored. Qt would
// resolve it against the working directory, so that cron and the window used different files.
void dropRelativeBaseDirectories()
{
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        if (qEnvironmentVariableIsSet(name) && !QDir::isAbsolutePath(qEnvironmentVariable(name)))
            qunsetenv(name);
    }
}

// Without a home the cache and the settings would land in "/.local" and "/.config": says so and
// returns true.
bool homeMissing()
{
    if (const QString home = qEnvironmentVariable("HOME");
        !home.isEmpty() && QDir::isAbsolutePath(home))
        return false;
    Console::error(QStringLiteral("HOME ist nicht gesetzt (oder kein absoluter Pfad); ohne "
                                  "Benutzerordner gibt es keinen Ort für Cache und "
                                  "Einstellungen."));
    return true;
}

} // namespace

namespace Entry {

bool wantsSelfTest(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], selfTestSwitch) == 0)
            return true;
        // What follows is a command's to be given (argv[0] is the program's own path).
        if (i > 0 && QStringView(CommandLine::pushAddCommand) == QLatin1StringView(argv[i]))
            return false;
    }
    return false;
}

int main(int argc, char **argv)
{
    holdClosedStreams();
    // A file size limit (ulimit -f) makes a write fail instead of killing the process; the
    // cache save then fails and says so.
    std::signal(SIGXFSZ, SIG_IGN);
    if (wantsSelfTest(argc, argv)) {
        if (const int failed = SelfTest::run())
            return failed;
        std::fputs(SelfTest::passLine, stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.mode) {
    case CommandLine::Mode::usage:
        Console::error(commandLine.problem);
        return 2;
    case CommandLine::Mode::help:
        return print(CommandLine::usage());
    case CommandLine::Mode::version:
        return print(CommandLine::versionLine() + u'\n');
    case CommandLine::Mode::window:
    case CommandLine::Mode::once:
    case CommandLine::Mode::watch:
    case CommandLine::Mode::history:
    case CommandLine::Mode::pushAdd:
    case CommandLine::Mode::pushList:
    case CommandLine::Mode::pushRemove:
    case CommandLine::Mode::pushTest:
        break;
    }

    dropRelativeBaseDirectories();
    // A FIFO or a huge file in the settings' place is never read: this run starts from the
    // defaults (and says so).
    SettingsFiles::keepFromUnfitFiles();

    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    // Reads only the history file: no shop address needed.
    if (commandLine.mode == CommandLine::Mode::history)
        return HistoryCli::run(argc, argv, commandLine);
    // The push targets' file lives beside the settings; the shop is none of their business.
    if (PushCli::handles(commandLine.mode))
        return homeMissing() ? 2 : PushCli::run(argc, argv, commandLine);
    QString problem;
    const std::optional<ShopAddress> shop = ShopAddress::configured(&problem);
    if (!shop) {
        Console::error(problem);
        return 2;
    }
    // A bad shop address is said first: naming it needs no home.
    if (homeMissing())
        return 2;
    if (commandLine.mode == CommandLine::Mode::once)
        return OnceRun::run(argc, argv, shop->url, commandLine);
    if (commandLine.mode == CommandLine::Mode::watch)
        return WatchRun::run(argc, argv, shop->url, commandLine);
    // Before the application is built: without a display Qt would abort.
    if (!displayFound(arguments)) {
        Console::error(QStringLiteral("kein Bildschirm gefunden; für die Kommandozeile: %1 --once")
                           .arg(QString::fromLatin1(AppIdentity::executable)));
        return 1;
    }
    // Qt's messages of the window, too, carry the program's name on every line.
    Console::installMessageHandler();
    const int status = AbholscoutApp::run(argc, argv, shop->url, commandLine.background);
    // A history writer still blocked in its file may return into Qt SQL at any moment: no static
    // destructor may run under it (the cache and the settings are saved by now).
    if (History::writerLeft()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace Entry
