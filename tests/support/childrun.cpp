/*
 * Starts a program, waits in the event loop until it ends or its time is up, and gathers its exit
 * and its streams.
 */
#include "support/childrun.h"

#include "support/pseudoterminal.h"

#include <QSignalSpy>

#include <unistd.h>

ChildRun runChild(const QString &program, const QStringList &arguments,
                  const QProcessEnvironment &environment, const ChildOptions &options)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    const int slave = options.terminal ? options.terminal->slave() : -1;
    if (slave >= 0 || options.modifier) {
        // Runs in the child between fork and exec, so the redirection does not touch this process.
        // With slave at -1, standard output stays QProcess's pipe.
        process.setChildProcessModifier([slave, modifier = options.modifier] {
            if (slave >= 0)
                ::dup2(slave, STDOUT_FILENO);
            if (modifier)
                modifier();
        });
    }
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    ChildRun run;
    if (!process.waitForStarted(30000))
        return run;
    // A quick child may have ended during waitForStarted; waiting for another signal would then
    // take the whole timeout.
    if (finished.isEmpty())
        finished.wait(options.timeout);
    run.finished = !finished.isEmpty();
    if (!run.finished) {
        process.kill();
        // Lets the killed child end before its status and last output are read.
        process.waitForFinished(10000);
    }
    run.status = process.exitStatus();
    run.code = process.exitCode();
    run.out = options.terminal ? options.terminal->output() : process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
