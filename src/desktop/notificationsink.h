#pragma once

#include "alerts/alertsink.h"
#include "desktop/notifier.h"

#include <QObject>
#include <QUrl>

#include <functional>

class Alerts;
class Radar;

// The alerts as one desktop notification (Notifier): the list's texts (NotificationText), its
// sound by the alerts' rule, replaced as the list changes and withdrawn when it empties. The
// user's answer to it (an action chosen, or dismissed) marks the list seen.
class NotificationSink : public QObject, public AlertSink
{
    Q_OBJECT
public:
    // The shop's page for "Im Shop öffnen", given the tracker whose refresh found the cells (null
    // when it is gone); an empty page offers no way there.
    using ShopPage = std::function<QUrl(const Radar *source)>;

    // Without `shopPage` the notification never offers the shop.
    explicit NotificationSink(Alerts &alerts, ShopPage shopPage = {});

    // For what the user's choices lead to (the window, the browser).
    Notifier &notifier() { return m_notifier; }

    void announce(const Alert &alert) override;
    void withdraw() override;

private:
    Notifier m_notifier;
    ShopPage m_shopPage;
};
