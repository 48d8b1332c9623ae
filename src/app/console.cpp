#include "app/console.h"

#include "model/appidentity.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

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
    const QString prefix = QString::fromLatin1(AppIdentity::executable) + QStringLiteral(": ");
    QByteArray bytes;
    QStringList lines = text.split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : std::as_const(lines)) {
        if (!line.startsWith(prefix))
            bytes += prefix.toUtf8();
        bytes += line.toUtf8() + '\n';
    }
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

bool writeOut(const QByteArray &bytes)
{
    std::signal(SIGPIPE, SIG_IGN);
    // A result larger than stdio's buffer fails in fwrite() itself and leaves nothing for
    // fflush() to report (a full disk, a closed stdout, a reader gone).
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
                         std::size_t(bytes.size());
    return written && std::fflush(stdout) == 0 && !std::ferror(stdout);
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
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n"
                                                    "*.warning=false"));
}

} // namespace Console
