#include "app/entry.h"

#include "app/commandline.h"
#include "app/console.h"
#include "app/historyoutput.h"
#include "app/oncerun.h"
#include "app/selftest.h"
#include "app/watchrun.h"
#include "service/shopaddress.h"
#include "ui/abholscoutapp.h"

#include "model/appidentity.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

// Writes `text` to standard output; 0 when it got there, else 1.
int print(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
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

} // namespace

namespace Entry {

bool wantsSelfTest(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], selfTestSwitch) == 0)
            return true;
    }
    return false;
}

int main(int argc, char **argv)
{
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
        break;
    }

    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    // Reads only the history file: no shop address needed.
    if (commandLine.mode == CommandLine::Mode::history)
        return HistoryOutput::run(argc, argv, commandLine);
    QString problem;
    const std::optional<ShopAddress> shop = ShopAddress::configured(&problem);
    if (!shop) {
        Console::error(problem);
        return 2;
    }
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
    return AbholscoutApp::run(argc, argv, shop->url, commandLine.background);
}

} // namespace Entry
