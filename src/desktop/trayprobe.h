#pragma once

#include <QObject>

// Whether the desktop's tray answers, asked without waiting. Qt chooses between the
// StatusNotifierItem tray and the XEmbed one by asking the session bus's
// org.kde.StatusNotifierWatcher for IsStatusNotifierHostRegistered, and waits for the answer (up
// to its 25 s), the first time a QSystemTrayIcon is made or
// QSystemTrayIcon::isSystemTrayAvailable() is called: a watcher that never answers would hold the
// start that long. This asks the same without blocking; once the watcher has answered, or the bus
// has said that there is none, Qt's own question is answered at once as well, and the tray can be
// made.
class TrayProbe : public QObject
{
    Q_OBJECT
public:
    enum class Answer {
        pending,  // asked, no answer yet
        answered, // the watcher answered, or there is none (or no bus): Qt will not wait
        silent,   // the watcher gave no answer within answerMs: Qt would wait as long again
    };
    // As long as Qt itself would wait: a watcher that is slow to start (at login) still counts.
    static constexpr int answerMs = 25000;

    // Asks at once.
    explicit TrayProbe(QObject *parent = nullptr);

    Answer answer() const { return m_answer; }

Q_SIGNALS:
    // answer() is no longer pending.
    void answered();

private:
    Answer m_answer = Answer::pending;
};
