#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class PseudoTerminal;

// How a child ended, and what it wrote. `finished` is false when it did not start, or did not
// end within the time given (it is killed then).
struct ChildRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

struct ChildOptions
{
    // The child's standard output goes to the terminal's slave side; `out` is what the
    // terminal took in.
    PseudoTerminal *terminal = nullptr;
    // Runs in the child before the program starts (its streams, its limits), after the
    // terminal is set up.
    std::function<void()> modifier;
    QString workingDirectory;
    // How long the child may take to end once started, in milliseconds.
    int timeout = 60000;

    ChildOptions &onTerminal(PseudoTerminal *to)
    {
        terminal = to;
        return *this;
    }
    ChildOptions &withModifier(std::function<void()> before)
    {
        modifier = std::move(before);
        return *this;
    }
    ChildOptions &inFolder(const QString &folder)
    {
        workingDirectory = folder;
        return *this;
    }
    ChildOptions &within(int milliseconds)
    {
        timeout = milliseconds;
        return *this;
    }
};

// Runs `program` with exactly `environment` (see childEnvironment) and waits for its end in the
// event loop, so that servers in this process (the loopback shop, a bus's services) go on
// answering it.
ChildRun runChild(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment, const ChildOptions &options = {});

#ifdef ABHOLSCOUT_EXE
// The built program, in a test that names it (ABHOLSCOUT_EXE="$<TARGET_FILE:abholscout>").
inline ChildRun runAbholscout(const QStringList &arguments, const QProcessEnvironment &environment,
                              const ChildOptions &options = {})
{
    return runChild(QStringLiteral(ABHOLSCOUT_EXE), arguments, environment, options);
}
#endif
