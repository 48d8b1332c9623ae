/*
 * Builds the popup's boxes once, in the constructor, and then keeps them in step with the watch
 * list: a click goes to m_watchList, its signal changed runs showChoices(), and that writes every
 * state back into the boxes. The boxes are connected by clicked, which setChecked() does not emit,
 * so writing back starts no new round. m_groups ties each box to its id, and the header buttons
 * find their boxes there by the group's index. popUp() sizes and places the finished popup at each
 * opening.
 */
#include "ui/watchlistpopup.h"

#include "alerts/watchlist.h"
#include "display/matrixlayout.h"
#include "display/notificationtext.h"
#include "display/storeorder.h"
#include "model/store.h"
#include "model/variant.h"
#include "push/pushsettings.h"
#include "tracker/radar.h"
#include "ui/pushtargetsection.h"
#include "ui/style.h"
#include "ui/uihelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

constexpr int padding = 16;
constexpr int columnSpacing = 28;
constexpr int rowSpacing = 5;

QLabel *makeTitle(const QString &text, QWidget *parent)
{
    QLabel *label = UiHelpers::plainLabel(text, Style::font(TextStyle::Callout, QFont::DemiBold),
                                          Style::ink(), parent);
    // Dimmed with its group's boxes while the switch is off.
    QPalette palette = label->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, Style::disabledText());
    label->setPalette(palette);
    return label;
}

// A line across the popup, or with `vertical` one down it between two columns.
QWidget *makeDivider(QWidget *parent, bool vertical = false)
{
    auto *line = new QWidget(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    // A plain child widget paints no background of its own, so without this the Window colour set
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Style::divider());
    line->setPalette(palette);
    return line;
}

// "Alle" and "Keine": small text buttons in the accent colour, with a focus ring.
QPushButton *makeGroupButton(const QString &text, const QString &group, QWidget *parent)
{
    QPushButton *button = UiHelpers::textButton(text, parent);
    // "Alle" and "Keine" read the same in each group, so the accessible name adds the title: "Alle
    // (Stores)".
    button->setAccessibleName(text + QStringLiteral(" (") + group + u')');
    return button;
}

} // namespace

WatchListPopup::WatchListPopup(WatchList &watchList, PushDelivery *pushes, const QUrl &productPage,
                               QWidget *parent)
    : QWidget(parent, Qt::Popup), m_watchList(watchList)
{
    setObjectName(QStringLiteral("watchListPopup"));
    setAccessibleName(QStringLiteral("Benachrichtigungen"));
    Style::applyLightPalette(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding - 2, padding, padding);
    column->setSpacing(12);

    // Created top to bottom: the order of creation is also the keyboard focus order.
    m_switch = new QCheckBox(QStringLiteral("Benachrichtigen, wenn abholbar"), this);
    m_switch->setObjectName(QStringLiteral("notifySwitch"));
    m_switch->setAccessibleName(m_switch->text());
    m_switch->setFont(Style::font(TextStyle::Body, QFont::DemiBold));
    m_switch->setFocusPolicy(Qt::StrongFocus);
    connect(m_switch, &QCheckBox::clicked, &m_watchList, &WatchList::setEnabled);
    column->addWidget(m_switch);
    m_sound = new QCheckBox(QStringLiteral("Mit Ton"), this);
    m_sound->setObjectName(QStringLiteral("soundSwitch"));
    m_sound->setAccessibleName(m_sound->text());
    m_sound->setFocusPolicy(Qt::StrongFocus);
    connect(m_sound, &QCheckBox::clicked, &m_watchList, &WatchList::setSound);
    // The switch itself stays out of m_choices: showChoices() would disable it with the rest, and
    // it could not be turned on again.
    m_choices.append(m_sound);
    column->addWidget(m_sound);
    column->addWidget(makeDivider(this));

    // The watch list on the left; "Aufs Handy" beside it rather than under it, so that the popup
    // stays as tall as it was and fits on a screen 768 points high.
    auto *body = new QHBoxLayout;
    body->setSpacing(columnSpacing);
    auto *watched = new QVBoxLayout;
    watched->setSpacing(12);
    body->addLayout(watched);
    column->addLayout(body, 1);

    // The variants under their colours, as the matrix's header groups them.
    const std::vector<Variant> columns = MatrixLayout::columns();
    auto *variants = new QHBoxLayout;
    variants->setSpacing(columnSpacing);
    for (const QString &color : MatrixLayout::colours()) {
        auto *group = new QWidget(this);
        group->setObjectName(QStringLiteral("variants:") + color);
        // Disabling this one widget dims its title, buttons and boxes too, since Qt disables
        // children with their parent.
        m_choices.append(group);
        m_groups.append({{}, false});
        // An index rather than a reference: m_groups may move its entries when a later group is
        // appended. The entry must exist before addBox() fills it.
        const int index = int(m_groups.size()) - 1;
        auto *boxes = new QVBoxLayout(group);
        boxes->setContentsMargins(0, 0, 0, 0);
        boxes->setSpacing(rowSpacing);
        boxes->addWidget(buildGroupHeader(color, index, group));
        for (const Variant &variant : columns) {
            if (variant.color == color)
                boxes->addWidget(addBox(index, variant.id, variant.storage,
                                        color + u' ' + variant.storage, group));
        }
        variants->addWidget(group, 1, Qt::AlignTop);
    }
    watched->addLayout(variants);
    watched->addWidget(makeDivider(this));

    // The stores in display order, down the first column, then down the second.
    auto *stores = new QWidget(this);
    stores->setObjectName(QStringLiteral("stores"));
    m_choices.append(stores);
    m_groups.append({{}, true});
    const int storeGroup = int(m_groups.size()) - 1;
    auto *storeColumn = new QVBoxLayout(stores);
    storeColumn->setContentsMargins(0, 0, 0, 0);
    storeColumn->setSpacing(rowSpacing);
    storeColumn->addWidget(buildGroupHeader(QStringLiteral("Stores"), storeGroup, stores));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(columnSpacing);
    grid->setVerticalSpacing(rowSpacing);
    const std::vector<Store> ordered = StoreOrder::all();
    // Rounded up, so the first column takes the odd one: 16 stores give 8 rows, 15 also 8, with 7
    // in the second column. Index 9 lands in row 9 % 8 = 1, column 9 / 8 = 1. With no stores this
    // is 0, but then the loop does not run and nothing is divided by it.
    const int perColumn = int((ordered.size() + 1) / 2);
    for (int i = 0; i < int(ordered.size()); ++i) {
        const Store &store = ordered[std::size_t(i)];
        const QString place = NotificationText::place(store);
        grid->addWidget(addBox(storeGroup, store.id.toString(), place, place, stores),
                        i % perColumn, i / perColumn);
    }
    storeColumn->addLayout(grid);
    watched->addWidget(stores);
    watched->addStretch(1);

    if (pushes) {
        body->addWidget(makeDivider(this, true));
        m_pushTargets =
            new PushTargetSection(*pushes, productPage, PushSettings::defaultPath(), this);
        body->addWidget(m_pushTargets);
    }

    connect(&m_watchList, &WatchList::changed, this, &WatchListPopup::showChoices);
    // The signal reports later changes only; this call fills in the state at the start.
    showChoices();
}

// The buttons keep only the group's index and look its boxes up when clicked, so the header can be
// built before the group has any.
QWidget *WatchListPopup::buildGroupHeader(const QString &title, int group, QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 2);
    row->setSpacing(2);
    row->addWidget(makeTitle(title, header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    QPushButton *all = makeGroupButton(QStringLiteral("Alle"), title, header);
    all->setObjectName(QStringLiteral("all"));
    QPushButton *none = makeGroupButton(QStringLiteral("Keine"), title, header);
    none->setObjectName(QStringLiteral("none"));
    row->addWidget(all, 0, Qt::AlignVCenter);
    row->addWidget(none, 0, Qt::AlignVCenter);
    connect(all, &QPushButton::clicked, this, [this, group] { setGroup(group, true); });
    connect(none, &QPushButton::clicked, this, [this, group] { setGroup(group, false); });
    return header;
}

QCheckBox *WatchListPopup::addBox(int group, const QString &id, const QString &text,
                                  const QString &accessibleName, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(id);
    box->setAccessibleName(accessibleName);
    box->setFont(Style::font(TextStyle::Body));
    box->setFocusPolicy(Qt::StrongFocus);
    const bool stores = m_groups[group].stores;
    m_groups[group].boxes.append({box, id});
    connect(box, &QCheckBox::clicked, this, [this, stores, id](bool watched) {
        if (stores)
            m_watchList.setStoresWatched({id}, watched);
        else
            m_watchList.setVariantsWatched({id}, watched);
    });
    return box;
}

// Hands the group's ids over in one call instead of one per box. The ticks are left to
// showChoices().
void WatchListPopup::setGroup(int group, bool watched)
{
    QStringList ids;
    for (const Box &box : std::as_const(m_groups[group].boxes))
        ids.append(box.id);
    if (m_groups[group].stores)
        m_watchList.setStoresWatched(ids, watched);
    else
        m_watchList.setVariantsWatched(ids, watched);
}

// Reads everything afresh instead of tracking what changed. While the switch is off, the boxes are
// disabled but still show the stored choice.
void WatchListPopup::showChoices()
{
    m_switch->setChecked(m_watchList.enabled());
    m_sound->setChecked(m_watchList.sound());
    for (QWidget *choices : std::as_const(m_choices))
        choices->setEnabled(m_watchList.enabled());
    for (const Group &group : std::as_const(m_groups)) {
        for (const Box &box : group.boxes)
            box.box->setChecked(group.stores ? m_watchList.storeWatched(box.id)
                                             : m_watchList.variantWatched(box.id));
    }
}

void WatchListPopup::popUp(QWidget *anchor)
{
    m_anchor = anchor;
    // Before adjustSize(), in case the targets read again change the section's height: the
    // position below is worked out from the final size.
    if (m_pushTargets)
        m_pushTargets->reload();
    adjustSize();
    // The offset is negative for a popup wider than its anchor: widths of 40 and 600 give x =
    // -560, which puts both right edges in line.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() - width(), anchor->height() + 6));
    if (const QScreen *screen = anchor->screen()) {
        // QRect's right() and bottom() name the last point inside, hence each + 1. With bottom()
        // 767, y 300 and height 500 reach 800, past 768, so the popup goes above; an anchor top at
        // 260 then gives 260 - 6 - 500 = -246, and qMax holds it at the screen's top.
        const QRect room = screen->availableGeometry();
        // With left() 0 and right() 1365, a popup 600 wide starts at 766 at most. For one wider
        // than the screen, the inner qMax keeps the upper bound from dropping under the lower, so
        // the left edge stays in view.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - width())));
        // No room below: above the anchor instead.
        if (at.y() + height() > room.bottom() + 1)
            at.setY(qMax(room.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - 6 - height()));
    }
    move(at);
    show();
    m_switch->setFocus(Qt::PopupFocusReason);
}

void WatchListPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Style::white());
    painter.setPen(Style::withAlpha(Style::ink(), 0.16));
    // A one-point outline reaches one point beyond its rectangle on the right and below; without
    // the -1 those two sides would be cut off.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WatchListPopup::mousePressEvent(QMouseEvent *event)
{
    // A click on the bell that opened the popup only closes it: without this, the press would
    // reach the bell after closing and open the popup again at once.
    if (m_anchor && !rect().contains(event->position().toPoint())) {
        const QPoint onAnchor = m_anchor->mapFromGlobal(event->globalPosition().toPoint());
        // Set either way at each press outside, so that an earlier click on the anchor does not
        // stay in force for one elsewhere. It has to come before the base class, which closes the
        // popup on such a press.
        setAttribute(Qt::WA_NoMouseReplay, m_anchor->rect().contains(onAnchor));
    }
    QWidget::mousePressEvent(event);
}
