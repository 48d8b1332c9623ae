#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// Puts what is no fit file in the place of `path`: a FIFO, a symbolic link to a FIFO (beside
// the path), or a regular file of `content` followed by comment lines ("; ...") up to `size`
// bytes. For a FIFO a writer stands ready to feed it `content` each time a reader opens it, so
// that a reader that opened FIFOs takes that in instead of hanging there. When the object goes,
// the writer stops and what it put in the path's place is removed.
class UnfitFile
{
public:
    enum class Kind { fifo, linkToFifo, oversized };

    UnfitFile(const QString &path, Kind kind, const QByteArray &content, qint64 size);
    ~UnfitFile();
    UnfitFile(const UnfitFile &) = delete;
    UnfitFile &operator=(const UnfitFile &) = delete;

    // Whether it is in place.
    bool made() const { return m_made; }

private:
    QString m_path;
    QString m_fifo; // empty for a regular file
    std::atomic_bool m_stop = false;
    std::thread m_writer;
    bool m_made = false;
};
