#pragma once

#include "model/instant.h"
#include "ui/dashboard.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class AutomaticSetting;
class QNetworkAccessManager;
class QWidget;

// The application's windows. Each window holds a Dashboard of its own, hence its own tracker,
// search text and filter; all of them share the process's network manager and the one
// AutomaticSetting. A window is deleted when it closes, which ends its refresh loop.
class AbholscoutWindows : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QUrl shop;
        QString cachePath;
        Clock clock;
        Dashboard::LoopStart loopStart = Dashboard::LoopStart::whenShown;
    };

    AbholscoutWindows(QNetworkAccessManager &network, AutomaticSetting &automatic, Setup setup,
                      QObject *parent = nullptr);
    // Deletes the windows that are still open.
    ~AbholscoutWindows() override;

    // Opens and shows a further window ("Abholscout", 1300 x 950, at least 1140 x 700).
    QWidget *openWindow();
    QList<QWidget *> windows() const;
    static Dashboard *dashboardOf(QWidget *window);

Q_SIGNALS:
    void windowOpened(QWidget *window);

private:
    QNetworkAccessManager &m_network;
    AutomaticSetting &m_automatic;
    Setup m_setup;
    QList<QPointer<QWidget>> m_windows;
};
