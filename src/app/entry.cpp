#include "app/entry.h"

#include "app/commandline.h"
#include "app/historyoutput.h"
#include "app/oncerun.h"
#include "app/selftest.h"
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
        std::fprintf(stderr, "%s\n", commandLine.problem.toUtf8().constData());
        return 2;
    case CommandLine::Mode::help:
        return print(CommandLine::usage());
    case CommandLine::Mode::version:
        return print(CommandLine::versionLine() + u'\n');
    case CommandLine::Mode::window:
    case CommandLine::Mode::once:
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
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    if (commandLine.mode == CommandLine::Mode::once)
        return OnceRun::run(argc, argv, shop->url, commandLine);
    return AbholscoutApp::run(argc, argv, shop->url);
}

} // namespace Entry
