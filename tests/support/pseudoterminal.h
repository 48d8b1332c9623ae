#pragma once

#include <QByteArray>
#include <QSocketNotifier>

#include <memory>

// A pseudo-terminal whose slave side a test makes a child's standard output (see runChild):
// what the child writes there is read as it comes, in this process's event loop.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return m_slave >= 0; }
    // The terminal's width (its height is 24 lines).
    bool setColumns(int columns);
    int slave() const { return m_slave; }
    // Everything written so far, with the terminal's CR LF turned back into LF.
    QByteArray output();

private:
    void drain();

    int m_master = -1;
    int m_slave = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_output;
};
