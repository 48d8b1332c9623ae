#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals with which a desktop session or a shell ends a program (SIGTERM, SIGINT,
// SIGHUP) into one Qt signal on the main thread, so that the program ends through its orderly
// path (running refreshes cancelled and saved) instead of dying mid-write. The handler only
// writes the signal's number into a socket pair; a QSocketNotifier reads it in the event loop.
// One instance per process; its destructor restores the default handlers.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the socket pair or a handler could not be set up; the signals then keep their
    // default effect.
    bool isActive() const { return m_notifier != nullptr; }

    // For a program whose orderly part is over (it may then sit in a write to a full pipe):
    // from now on a quit signal ends the process at once with 128 + its number. Returns the
    // signal that arrived before and still waits, 0 for none.
    int endAtOnce();

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
