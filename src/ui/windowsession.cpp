/*
 * Ties a tracker to the loop that drives it; the loop works on the tracker by reference, so it is
 * made second and stopped first.
 */
#include "ui/windowsession.h"

#include "tracker/radar.h"
#include "tracker/refreshloop.h"

WindowSession::WindowSession(QNetworkAccessManager &network, const QUrl &shop,
                             const QString &cachePath, Clock clock, std::function<bool()> automatic,
                             const Catalogue &catalogue, QObject *parent)
    : QObject(parent),
      m_radar(std::make_unique<Radar>(network, shop, cachePath, std::move(clock), catalogue)),
      m_loop(std::make_unique<RefreshLoop>(*m_radar, std::move(automatic)))
{
}

WindowSession::~WindowSession()
{
    // Stopped before the cancel below, so that the loop cannot start another refresh after it.
    m_loop->stop();
    // Cancelling winds a refresh down at once: what it had taken in is saved.
    if (m_radar->busy())
        m_radar->cancelRefresh();
}

void WindowSession::startLoop()
{
    if (m_loopStarted)
        return;
    m_loopStarted = true;
    m_loop->start();
}

void WindowSession::windowClosed()
{
    m_loop->stop();
}
