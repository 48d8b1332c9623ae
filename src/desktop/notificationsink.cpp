/*
 * Builds a notification from each alert and passes it to the notifier, whose seen signal runs back
 * to the announcer.
 */
#include "desktop/notificationsink.h"

#include "alerts/alerts.h"
#include "display/notificationtext.h"
#include "tracker/radar.h"

NotificationSink::NotificationSink(Alerts &alerts, ShopPage shopPage)
    : m_shopPage(std::move(shopPage))
{
    connect(&m_notifier, &Notifier::seen, &alerts.announcer(), &Announcer::markSeen);
}

void NotificationSink::announce(const Alert &alert)
{
    Announcement announcement = NotificationText::of(alert.news);
    // Calling an empty std::function would throw, so without a callback shopPage keeps its
    // default.
    if (m_shopPage)
        announcement.shopPage = m_shopPage(alert.news.source.data());
    announcement.sound = alert.sound;
    m_notifier.show(announcement);
}

void NotificationSink::withdraw()
{
    m_notifier.withdraw();
}
