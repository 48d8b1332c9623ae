#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Takes the addresses that the application hands to the desktop, in place of the user's
// browser: QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};
