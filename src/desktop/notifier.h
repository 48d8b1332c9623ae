#pragma once

#include "desktop/activationtoken.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

class NotifierBackend;
class Radar;
struct Announcement;

// Shows announcements as desktop notifications: on Linux and other freedesktop systems through
// the org.freedesktop.Notifications service on the session bus, on macOS through the system's
// user notifications. Every call is asynchronous: without a bus, or with no service that answers,
// nothing is shown and nothing waits. A later announcement replaces the one shown before, and
// withdraw() takes it off the screen. A notification stays until the user closes it.
class Notifier : public QObject
{
    Q_OBJECT
public:
    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // Shows the announcement (summary and body as plain text); returns at once.
    void show(const Announcement &announcement);
    // A one-off notice of the app itself (plain text, no action), beside any announcement.
    static void notice(const QString &summary, const QString &body);
    // Closes the notification on screen, if any; returns at once.
    void withdraw();

    // The longest activation token taken from a server; real ones are a few dozen characters.
    static constexpr qsizetype maxTokenLength = ActivationToken::maxLength;

Q_SIGNALS:
    // The user chose a notification (its default action). `source` is the tracker whose refresh
    // made it, or null when that tracker is gone. `activationToken` is what the server handed
    // for that choice (it lets the window system bring the window to the front), or empty.
    void activated(Radar *source, const QString &activationToken);
    // The user chose "Im Shop öffnen": `page` is the announcement's shop page.
    void shopRequested(const QUrl &page);
    // The user chose an action of our notification or dismissed it: it has been seen.
    void seen();

private:
    // The platform's part, defined with the platform's implementation (notifier.cpp for
    // freedesktop systems, notifier.mm for macOS).
    std::unique_ptr<NotifierBackend> m_backend;
};
