#include "app/console.h"

#include "service/diagnostics.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Console::error(qFormatLogMessage(type, context, message));
}

} // namespace

namespace Console {

std::optional<int> terminalColumns()
{
    if (!::isatty(STDOUT_FILENO))
        return std::nullopt;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return int(size.ws_col);
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (ok && columns > 0)
        return columns;
    return 80;
}

bool utf8Locale()
{
    // By the locale's name, not by setlocale(): a UTF-8 locale that is not installed here
    // (de_DE.UTF-8 on a minimal system) still means a terminal that shows UTF-8.
    QByteArray name;
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = qgetenv(variable);
        if (!name.isEmpty())
            break;
    }
    name = name.toLower();
    return name.contains("utf-8") || name.contains("utf8");
}

bool colourOn(CommandLine::Colour choice)
{
    switch (choice) {
    case CommandLine::Colour::always:
        return true;
    case CommandLine::Colour::never:
        return false;
    case CommandLine::Colour::automatic:
        break;
    }
    return ::isatty(STDOUT_FILENO) && !qEnvironmentVariableIsSet("NO_COLOR") &&
           qgetenv("TERM") != "dumb";
}

void error(const QString &text)
{
    Diagnostics::write(text);
}

bool writeOut(const QByteArray &bytes)
{
    std::signal(SIGPIPE, SIG_IGN);
    // What stdio may hold goes first. The bytes themselves go by write(2), so that none of them
    // is left in stdio's buffer: exit() would flush it, and block there on a full pipe.
    if (std::fflush(stdout) != 0)
        return false;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

void resultNotWritten()
{
    error(QStringLiteral("Das Ergebnis konnte nicht geschrieben werden."));
}

void installMessageHandler()
{
    qInstallMessageHandler(handleMessage);
}

void holdBackDiagnostics()
{
    // The program's own diagnostics stay on (Diagnostics).
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n"
                                                    "*.warning=false\n") +
                                     Diagnostics::keepOnRule());
}

} // namespace Console
