// Start-up: wall time of `abholscout --self-test`, and of the window up to its first painted
// frame, each measured from just before this program creates the process.
//
// Baselines measured in the same run: /bin/true (creating and reaping a process), bench_noop
// (a program linked against the same shared libraries as abholscout that returns at once: the
// cost of loading them) and bench_window --bare (an empty Qt main window of the same size).
// The window runs (bench_window) also report, from inside, main() to the frame, their resident
// memory after it and after an hour of ticks; those lines are passed on as they come.
//
// Usage: bench_start [--runs N] [--window-runs M]   (defaults: 20 and 3)
// The window and its baseline run offscreen (QT_QPA_PLATFORM=offscreen).

#include "benchsupport.h"

#include "tracker/cachefile.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Spawned
{
    qint64 startNs = 0; // monotonic, just before the process was created
    double wallMs = 0;  // until it had ended and was reaped
    int status = -1;    // exit code, or -1 when it did not exit normally
    QByteArray output;  // its standard output
};

// Runs `arguments` (the program first) to its end, standard output read through a pipe.
Spawned run(const QList<QByteArray> &arguments)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        Bench::fail(QStringLiteral("no pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    Spawned result;
    pid_t pid = 0;
    result.startNs = Bench::monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    close(pipeEnds[1]);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        Bench::fail(QStringLiteral("cannot start ") + QString::fromLocal8Bit(arguments.first()));

    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.wallMs = double(Bench::monotonicNs() - result.startNs) / 1e6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int intArgument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    }
    return fallback;
}

// Passes on the figure lines of a window run and reports process creation to its frame
// (unless `id` is null); returns that time in ms.
double windowRun(const QList<QByteArray> &arguments, const char *id = nullptr,
                 const QString &label = {})
{
    const Spawned spawned = run(arguments);
    if (spawned.status != 0)
        Bench::fail(QStringLiteral("%1 ended with %2")
                        .arg(QString::fromLocal8Bit(arguments.first()))
                        .arg(spawned.status));
    qint64 frameNs = -1;
    for (const QByteArray &line : spawned.output.split('\n')) {
        if (line.startsWith("frame_done_monotonic_ns\t"))
            frameNs = line.mid(line.indexOf('\t') + 1).toLongLong();
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    if (!id)
        return -1;
    if (frameNs < 0)
        Bench::fail(QStringLiteral("the window run reported no frame"));
    const double ms = double(frameNs - spawned.startNs) / 1e6;
    Bench::figure(id, ms, "ms", label);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = intArgument(argc, argv, "--runs", 20);
    const int windowRuns = intArgument(argc, argv, "--window-runs", 3);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // A full cache for the window: all 128 readings, checked now (fresh for ten minutes).
    QTemporaryDir folder;
    if (!folder.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    const QString cache = folder.filePath(QStringLiteral("stores-v2.json"));
    if (!CacheFile::save(cache, Bench::fullReadings(ReferenceClock::now())))
        Bench::fail(QStringLiteral("cannot write the cache file"));

    const QByteArray app = ABHOLSCOUT_BIN;
    std::vector<double> floors, noops, selfTests;
    for (int i = 0; i < runs; ++i) {
        const Spawned floor = run({"/bin/true"});
        const Spawned noop = run({BENCH_NOOP});
        const Spawned selfTest = run({app, "--self-test"});
        if (floor.status != 0 || noop.status != 0)
            Bench::fail(QStringLiteral("a baseline program failed"));
        if (selfTest.status != 0 || !selfTest.output.startsWith("PASS"))
            Bench::fail(QStringLiteral("abholscout --self-test did not pass"));
        floors.push_back(floor.wallMs);
        noops.push_back(noop.wallMs);
        selfTests.push_back(selfTest.wallMs);
        Bench::figure("start.true", floor.wallMs, "ms",
                      QStringLiteral("baseline: /bin/true, spawn to reaped"));
        Bench::figure("start.noop", noop.wallMs, "ms",
                      QStringLiteral("baseline: same libraries as abholscout, returns at once"));
        Bench::figure("start.self_test", selfTest.wallMs, "ms",
                      QStringLiteral("abholscout --self-test, spawn to reaped"));
    }

    Bench::note(
        QStringLiteral("abholscout --self-test: %1 ms (median of %2); same libraries, no work: "
                       "%3 ms; /bin/true: %4 ms")
            .arg(Bench::median(selfTests), 0, 'f', 2)
            .arg(runs)
            .arg(Bench::median(noops), 0, 'f', 2)
            .arg(Bench::median(floors), 0, 'f', 2));

    const QByteArray cacheArgument = cache.toLocal8Bit();
    std::vector<double> bare, window;
    for (int i = 0; i < windowRuns; ++i) {
        bare.push_back(windowRun(
            {BENCH_WINDOW, "--bare"}, "window.bare_spawn_to_frame",
            QStringLiteral("baseline: empty main window, spawn to the first painted frame")));
        window.push_back(
            windowRun({BENCH_WINDOW, "--cache", cacheArgument}, "window.spawn_to_frame",
                      QStringLiteral("window with 128 cached readings, spawn to the first "
                                     "painted frame")));
    }
    Bench::note(
        QStringLiteral("first painted frame: %1 ms from spawn (median of %2); empty window: %3 ms")
            .arg(Bench::median(window), 0, 'f', 1)
            .arg(windowRuns)
            .arg(Bench::median(bare), 0, 'f', 1));
    // An hour with refreshes against the loopback shop, once per run.
    windowRun({BENCH_WINDOW, "--cache", cacheArgument, "--with-shop"});
    return 0;
}
