/*
 * Opens a pseudo-terminal pair and collects what arrives from the slave side, on the notifier's
 * signal and whenever output() is called.
 */
#include "support/pseudoterminal.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return;
    // Until this succeeds m_slave is negative, which isOpen() reports as failure.
    m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { drain(); });
}

PseudoTerminal::~PseudoTerminal()
{
    // The notifier goes first, since it must not watch a closed descriptor.
    m_notifier.reset();
    for (const int fd : {m_slave, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool PseudoTerminal::setColumns(int columns)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = 24;
    return ::ioctl(m_master, TIOCSWINSZ, &size) == 0;
}

QByteArray PseudoTerminal::output()
{
    // Fetches what the event loop has not delivered yet. Replacing in a copy of the whole text
    // also catches a CR LF split between two reads.
    drain();
    QByteArray text = m_output;
    return text.replace("\r\n", "\n");
}

void PseudoTerminal::drain()
{
    char buffer[4096];
    ssize_t n = 0;
    // The master is non-blocking, so read fails when nothing is waiting and the loop ends.
    while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
        m_output.append(buffer, qsizetype(n));
}
