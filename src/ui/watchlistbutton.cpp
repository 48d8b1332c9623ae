/*
 * A tool button whose bell shows whether the watch list is enabled and whose click opens the
 * list's popup. The state lives in the WatchList alone: its changed signal leads to showState(),
 * which brings icon, tooltip and accessible description into line. The list is held by reference
 * and must outlive the button. The popup is made on the first click and reused for later ones.
 */
#include "ui/watchlistbutton.h"

#include "alerts/watchlist.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/watchlistpopup.h"

namespace {

constexpr int symbolSize = 17; // points

} // namespace

WatchListButton::WatchListButton(WatchList &watchList, QWidget *parent)
    : QToolButton(parent), m_watchList(watchList)
{
    setAccessibleName(QStringLiteral("Benachrichtigungen"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    setIconSize(QSize(symbolSize, symbolSize));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 6px;"
                                 " padding: 3px; background: transparent; }"
                                 "QToolButton:hover { background: %1; }"
                                 "QToolButton:pressed { background: %2; }"
                                 "QToolButton:focus { border-color: %3; }")
                      .arg(Style::css(Style::withAlpha(Style::ink(), 0.06)),
                           Style::css(Style::withAlpha(Style::ink(), 0.12)),
                           Style::css(Style::withAlpha(Style::focus(), 0.9))));
    connect(this, &QToolButton::clicked, this, &WatchListButton::openPopup);
    connect(&m_watchList, &WatchList::changed, this, &WatchListButton::showState);
    // The signal tells only of later changes, so the starting state is shown by hand.
    showState();
}

QString WatchListButton::symbol() const
{
    return m_symbol;
}

// Call this before the first click: the popup receives both values when it is made, and a later
// call does not reach one that exists.
void WatchListButton::setPushDelivery(PushDelivery *delivery, const QUrl &productPage)
{
    m_pushes = delivery;
    m_productPage = productPage;
}

void WatchListButton::openPopup()
{
    if (!m_popup)
        m_popup = new WatchListPopup(m_watchList, m_pushes, m_productPage, this);
    m_popup->popUp(this);
}

void WatchListButton::showState()
{
    const bool on = m_watchList.enabled();
    const QString symbol = on ? QStringLiteral("bell") : QStringLiteral("bell.slash");
    // The symbol stands for the state last shown. When it is unchanged, icon and texts already fit
    // and are left alone.
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // Switched off, the bell is dimmed as well as struck through.
    setIcon(Symbols::icon(symbol, on ? Style::ink() : Style::secondary(), symbolSize));
    setToolTip(on ? QStringLiteral("Benachrichtigungen: an")
                  : QStringLiteral("Benachrichtigungen: aus"));
    // A screen reader gets the state from here, since the accessible name stays the same in both.
    setAccessibleDescription(on ? QStringLiteral("an") : QStringLiteral("aus"));
}
