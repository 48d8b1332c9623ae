#pragma once

#include <QString>
#include <QToolButton>
#include <QUrl>

class PushDelivery;
class WatchList;
class WatchListPopup;

// The bell in the controls row: shows whether notifications are switched on (a struck-through
// bell when off) and opens the watch list popup.
class WatchListButton : public QToolButton
{
    Q_OBJECT
public:
    explicit WatchListButton(WatchList &watchList, QWidget *parent = nullptr);

    // The popup also lists the push targets and tests them through `delivery` (which must
    // outlive the button), the test leading to `productPage`. Before the popup is first opened.
    void setPushDelivery(PushDelivery *delivery, const QUrl &productPage);

    // The popup, made on first use; null until the button has opened it.
    WatchListPopup *popup() const { return m_popup; }
    void openPopup();
    // The symbol shown: "bell", or "bell.slash" while the switch is off.
    QString symbol() const;

private:
    void showState();

    WatchList &m_watchList;
    WatchListPopup *m_popup = nullptr;
    PushDelivery *m_pushes = nullptr;
    QUrl m_productPage;
    QString m_symbol;
};
