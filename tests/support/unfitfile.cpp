#include "support/unfitfile.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UnfitFile::UnfitFile(const QString &path, Kind kind, const QByteArray &content, qint64 size)
    : m_path(path)
{
    QFile::remove(path);
    if (kind == Kind::oversized) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return;
        const QByteArray comment = "; " + QByteArray(77, '-') + '\n';
        while (file.size() < size) {
            if (file.write(comment) != comment.size())
                return;
        }
        m_made = file.flush();
        return;
    }
    m_fifo = kind == Kind::fifo ? path : path + QStringLiteral(".fifo");
    if (::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) != 0)
        return;
    if (kind == Kind::linkToFifo && !QFile::link(m_fifo, path))
        return;
    std::signal(SIGPIPE, SIG_IGN); // a reader may be gone before the writing
    // Opened without blocking, so that the writer never waits where the test could not release
    // it (the FIFO replaced meanwhile by a reader's own rewrite): while no reader is there, it
    // looks again each millisecond.
    m_writer = std::thread([this, fifo = QFile::encodeName(m_fifo), content] {
        while (!m_stop) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                if (errno != ENXIO)
                    return; // no FIFO there any more
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            [[maybe_unused]] const ssize_t written =
                ::write(fd, content.constData(), content.size());
            ::close(fd);
        }
    });
    m_made = true;
}

UnfitFile::~UnfitFile()
{
    if (m_writer.joinable()) {
        m_stop = true;
        m_writer.join();
    }
    QFile::remove(m_path);
    if (!m_fifo.isEmpty())
        QFile::remove(m_fifo);
}
