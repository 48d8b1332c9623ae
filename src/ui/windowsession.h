#pragma once

#include "model/catalogue.h"
#include "model/instant.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class Radar;
class RefreshLoop;

// What one window watches: its tracker and the loop that drives it. The windows' registry owns
// it, apart from the widgets that show it: the window may go first, and the session goes once
// its refresh has saved (AbholscoutWindows). A Dashboard takes it by reference and must not
// outlive it.
class WindowSession : public QObject
{
    Q_OBJECT
public:
    // `automatic` is read afresh at every tick of the loop; the tracker follows `catalogue`.
    WindowSession(QNetworkAccessManager &network, const QUrl &shop, const QString &cachePath,
                  Clock clock, std::function<bool()> automatic,
                  const Catalogue &catalogue = Catalogue::standard(), QObject *parent = nullptr);
    // Stops the loop and cancels a refresh still running: what it had taken in is saved.
    ~WindowSession() override;

    Radar &radar() const { return *m_radar; }
    RefreshLoop &loop() const { return *m_loop; }

    // Starts the loop; later calls do nothing.
    void startLoop();
    // Whether startLoop() has been called.
    bool loopStarted() const { return m_loopStarted; }

    // Its window has gone: the loop stops, which winds its own refresh down (requests aborted,
    // cache saved, busy false); a refresh that the user started runs on to its end.
    void windowClosed();

private:
    std::unique_ptr<Radar> m_radar;
    std::unique_ptr<RefreshLoop> m_loop; // reads the tracker: declared after it, so it goes first
    bool m_loopStarted = false;
};
