// Saves the two sample caches of cachewriter.h to the path given as the only argument, in turn
// and without pause, until the process is killed. Before and after each save it writes one line
// to standard output, so that the test can tell whether a kill landed inside a save.
#include "cachewriter.h"
#include "tracker/cachefile.h"

#include <QString>

#include <array>
#include <cstdio>

int main(int argc, char **argv)
{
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
