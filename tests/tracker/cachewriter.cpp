// Two ways to save the sample caches of cachewriter.h to the path given as the last argument:
//
//   cachewriter PATH
//     saves the two samples in turn and without pause until the process is killed. Before and
//     after each save it writes one line to standard output, so that the test can tell whether
//     a kill landed inside a save.
//   cachewriter --limit BYTES --entries N PATH
//     lowers its own file size limit (RLIMIT_FSIZE) to BYTES, as a full disk would stop a
//     write, saves one sample of N entries once and exits with 0 when the save reported the
//     failure, 3 when it claimed success.
//   cachewriter --hold SECONDS PATH
//     takes the lock beside PATH that a merged save takes, prints "held", and holds it until a
//     line comes on standard input. Then, as another tracker whose save got the lock first, it
//     saves every catalogue cell dated SECONDS (since 2001) over what the file holds, lets go
//     of the lock and prints "saved".
#include "cachewriter.h"
#include "model/store.h"
#include "model/variant.h"
#include "tracker/cachefile.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QString>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

namespace {

int saveLimited(long long limit, int entries, const QString &path)
{
    const ReadingMap readings = CacheWriter::sample(0, entries);
    // Past the limit the kernel sends SIGXFSZ; ignored, the write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit bound{rlim_t(limit), rlim_t(limit)};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0)
        return 2;
    return CacheFile::save(path, readings) ? 3 : 0;
}

int holdLock(double seconds, const QString &path)
{
    QLockFile lock(CacheFile::lockPath(path));
    if (!lock.tryLock(0))
        return 1;
    std::printf("held\n");
    std::fflush(stdout);
    for (int c = std::fgetc(stdin); c != '\n'; c = std::fgetc(stdin)) {
        if (c == EOF)
            return 1;
    }
    ReadingMap readings = CacheFile::load(path).value_or(ReadingMap{});
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all())
            readings.insert(readingKey(store, variant),
                            Reading{QStringLiteral("Abholbar (anderer Lauf)"), true,
                                    Instants::fromSeconds(seconds)});
    }
    if (!CacheFile::save(path, readings))
        return 1;
    lock.unlock();
    std::printf("saved\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) {
        // The lock file names the holder's application: the one running it, so that a peer
        // sees a live lock and not one that a reused process id left behind.
        QCoreApplication app(argc, argv);
        return holdLock(std::atof(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 6 && std::strcmp(argv[1], "--limit") == 0 && std::strcmp(argv[3], "--entries") == 0)
        return saveLimited(std::atoll(argv[2]), std::atoi(argv[4]),
                           QString::fromLocal8Bit(argv[5]));
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::array<ReadingMap, 2> samples{CacheWriter::sample(0), CacheWriter::sample(1)};
    std::printf("ready\n");
    std::fflush(stdout);
    for (unsigned long round = 0;; ++round) {
        std::printf("saving %lu\n", round);
        std::fflush(stdout);
        if (!CacheFile::save(path, samples[round % 2]))
            return 1;
        std::printf("saved %lu\n", round);
        std::fflush(stdout);
    }
}
