#include "alerts/alerts.h"

Alerts::Alerts(std::vector<Store> rows, std::vector<Variant> columns, QObject *parent)
    : QObject(parent), m_announcer(m_watchList, std::move(rows), std::move(columns))
{
    connect(&m_announcer, &Announcer::announced, this, &Alerts::announce);
    connect(&m_announcer, &Announcer::withdrawn, this, &Alerts::withdraw);
}

Alerts::~Alerts() = default;

void Alerts::announce(const NewlyAvailable &news)
{
    if (m_silent)
        return;
    // A sound for news only: a list that merely lost cells, or whose wording changed, is
    // replaced quietly.
    const Alert alert{news, m_watchList.sound() && news.grew};
    for (const std::unique_ptr<AlertSink> &sink : m_sinks)
        sink->announce(alert);
}

void Alerts::withdraw()
{
    for (const std::unique_ptr<AlertSink> &sink : m_sinks)
        sink->withdraw();
}
