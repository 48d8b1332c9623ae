#include "app/historyrun.h"

#include "app/commandline.h"
#include "app/console.h"
#include "display/storefilter.h"
#include "display/storeorder.h"
#include "history/historydatabase.h"
#include "history/historyreader.h"
#include "model/variant.h"
#include "report/historyoutput.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The standard output in chunks: rows go into a buffer that is written (Console::writeOut, each
// write checked) whenever it holds a chunk; after the first failure nothing more is written.
class Output
{
public:
    static constexpr std::size_t chunk = 64 * 1024;

    Output() { m_pending.reserve(chunk + 4096); }
    std::string &buffer() { return m_pending; }
    // After a row: writes the buffer once it holds a chunk. False once a write has failed.
    bool rowDone() { return m_pending.size() < chunk ? !m_failed : flush(); }
    bool flush()
    {
        if (!m_failed && !m_pending.empty())
            m_failed = !Console::writeOut(
                QByteArray::fromRawData(m_pending.data(), qsizetype(m_pending.size())));
        m_pending.clear(); // keeps its capacity
        return !m_failed;
    }
    bool failed() const { return m_failed; }

private:
    std::string m_pending;
    bool m_failed = false;
};

} // namespace

namespace HistoryCli {

int run(int argc, char **argv, const CommandLine &options)
{
    // A closed standard output gets nothing; and a file opened from here on could take its
    // number and have the result written into it.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        Console::resultNotWritten();
        return notWritten;
    }
    QCoreApplication app(argc, argv); // Qt SQL loads its driver through the application
    const QString path = HistoryDatabase::defaultPath();
    const Instant now = Instants::systemClock()();
    const Instant since = now - Seconds(options.days * 86400.0);
    QStringList variants;
    for (const Variant &variant : Variant::all())
        variants << variant.id;

    Output output;
    const auto finish = [&output](int status) {
        if (!output.flush()) {
            Console::resultNotWritten();
            return notWritten;
        }
        return status;
    };
    // No run: a line for people, nothing for scripts.
    const auto none = [&] {
        if (!options.json)
            output.buffer() += HistoryOutput::noRunsLine(options.days).toStdString();
        return finish(printed);
    };
    // No file is no history yet: nothing is made in its place.
    if (!QFileInfo::exists(path))
        return none();
    HistoryReader reader(path);
    const auto failed = [&](HistoryReader::Problem problem) {
        const int status = finish(unreadable);
        Console::error(reader.problemText(problem));
        return status;
    };
    if (const HistoryReader::Problem problem = reader.open();
        problem != HistoryReader::Problem::none)
        return failed(problem);

    // The stores that --store leaves, in the window's order, and of them those with runs in the
    // period (one look into the index each), whose names set the table's first column.
    std::vector<Store> stores;
    const std::vector<Store> shown =
        StoreFilter::shown(StoreOrder::all(), options.store, false, now, {});
    for (const Store &store : shown) {
        bool found = false;
        if (const HistoryReader::Problem problem =
                reader.hasRuns(store.id, variants, since, &found);
            problem != HistoryReader::Problem::none)
            return failed(problem);
        if (found)
            stores.push_back(store);
    }
    if (stores.empty())
        return none();

    HistoryOutput::Listing listing =
        options.json ? HistoryOutput::Listing::jsonLines(stores)
                     : HistoryOutput::Listing::table(stores, since, now, QLocale::system());
    listing.appendHeader(output.buffer());
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const HistoryReader::Problem problem =
            reader.runs(stores[i].id, variants, since, [&](const HistoryReader::Row &run) {
                listing.appendRow(output.buffer(), i, run);
                return output.rowDone();
            });
        if (output.failed())
            return finish(printed); // says that the result was not written
        if (problem != HistoryReader::Problem::none)
            return failed(problem);
    }
    return finish(printed);
}

} // namespace HistoryCli
