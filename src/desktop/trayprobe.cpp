#include "desktop/trayprobe.h"

#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#endif

TrayProbe::TrayProbe(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_MACOS
    m_answer = Answer::answered; // the menu bar: nothing to ask
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_answer = Answer::answered; // no bus, no watcher on it
        return;
    }
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    auto *call = new QDBusPendingCallWatcher(bus.asyncCall(get, answerMs), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        // Any reply or error from the watcher or the bus (no such name, say) is an answer; only
        // the time running out is none.
        const QDBusError::ErrorType error = done->error().type();
        const bool silent = error == QDBusError::NoReply || error == QDBusError::Timeout ||
                            error == QDBusError::TimedOut;
        m_answer = silent ? Answer::silent : Answer::answered;
        Q_EMIT answered();
    });
#endif
}
