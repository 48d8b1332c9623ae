/*
 * Builds the content of one window from top to bottom and keeps it in step with the session's
 * Radar, whose signals drive the show methods. The build methods leave varying text empty; the
 * constructor fills it at its end through showLive(), showLastAttempt() and showError(), which
 * need the widgets to exist. User input runs the other way: search and filter go to the matrix,
 * the refresh button to the radar, the automatic box to the shared AutomaticSetting. The frugal
 * switch goes through a process-wide list of dashboards, so that one change reaches all the
 * windows in it.
 */
#include "ui/dashboard.h"

#include "display/cataloguetext.h"
#include "display/cellstate.h"
#include "display/matrixlayout.h"
#include "display/refreshnotice.h"
#include "model/instant.h"
#include "model/settingskeys.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"
#include "tracker/settingsfiles.h"
#include "ui/accessibility.h"
#include "ui/automaticsetting.h"
#include "ui/duomark.h"
#include "ui/historywindow.h"
#include "ui/linkbutton.h"
#include "ui/matrix/matrixview.h"
#include "ui/metrictile.h"
#include "ui/prominentbutton.h"
#include "ui/style.h"
#include "ui/symbollabel.h"
#include "ui/symbols.h"
#include "ui/uihelpers.h"
#include "ui/watchlistbutton.h"
#include "ui/windowsession.h"

#include <QAction>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSizePolicy>
#include <QVBoxLayout>

using Style::TextStyle;
using UiHelpers::plainLabel;
using UiHelpers::symbolSize;

namespace {

// A region laid on a rounded rectangle of one fill colour.
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(const QColor &fill, qreal radius, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
    // Fills just the rounded shape. With a translucent fill, as both notices use, the parent's
    // background shows through it and in the corners.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
};

QString lastAttemptText(const std::optional<Instant> &lastAttempt)
{
    // Before the first attempt there is no time to format, so the tile shows a dash.
    if (!lastAttempt)
        return QStringLiteral("—");
    // Hours and minutes in the user's locale, as the cells show their readings' times.
    return cellTimeText(*lastAttempt);
}

QIcon refreshIcon(int size)
{
    QIcon icon;
    // One pixmap for ordinary and one for doubled pixel density; QIcon picks by the screen's
    // ratio. The disabled pixmaps are given as well, otherwise Qt would derive a greyed one from
    // the white symbol.
    for (const qreal ratio : {1.0, 2.0}) {
        const QString name = QStringLiteral("arrow.clockwise");
        icon.addPixmap(Symbols::pixmap(name, Style::white(), size, ratio), QIcon::Normal);
        icon.addPixmap(Symbols::pixmap(name, Style::disabledText(), size, ratio), QIcon::Disabled);
    }
    return icon;
}

// The dashboards of the process, which all follow "Sparsam abfragen".
QList<Dashboard *> &dashboards()
{
    // Holds plain pointers and owns none of them: the constructor appends a dashboard and the
    // destructor takes it out.
    static QList<Dashboard *> open;
    return open;
}

} // namespace

bool Dashboard::frugalSetting()
{
    // Without fit settings files nothing is read, and the switch counts as off, the same default
    // as for a key never stored.
    if (!SettingsFiles::fit())
        return false;
    return QSettings().value(QLatin1String(SettingsKeys::frugal), false).toBool();
}

void Dashboard::setFrugalSetting(bool frugal)
{
    // When the files are not fit the choice is not stored, but the loop below still applies it to
    // the open dashboards, so it lasts as long as they do.
    if (SettingsFiles::fit())
        QSettings().setValue(QLatin1String(SettingsKeys::frugal), frugal);
    for (Dashboard *dashboard : std::as_const(dashboards())) {
        dashboard->m_radar.setFrugal(frugal);
        // setChecked() would emit toggled(), which is connected back to this function, and the
        // whole loop would run again from inside itself. The radar has been told directly on the
        // line above, so nothing is lost by the silence.
        const QSignalBlocker quiet(dashboard->m_frugalAction);
        dashboard->m_frugalAction->setChecked(frugal);
    }
}

Dashboard::~Dashboard()
{
    // Otherwise the next setFrugalSetting() would call into a destroyed dashboard.
    dashboards().removeOne(this);
}

// The session, its radar and the automatic setting are kept as references and must outlive the
// dashboard. The watch list may be null; the bell is left out then. m_live starts with the radar's
// present state, so that nowChanged() later finds just the change from it.
Dashboard::Dashboard(WindowSession &session, AutomaticSetting &automatic, LoopStart loopStart,
                     WatchList *watchList, QWidget *parent)
    : QWidget(parent), m_session(session), m_radar(session.radar()), m_automatic(automatic),
      m_watchList(watchList), m_loopStart(loopStart), m_live(m_radar.live())
{
    setObjectName(QStringLiteral("dashboard"));
    Style::applyLightPalette(this);
    setMinimumSize(Style::minimumWidth, Style::minimumHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Style::inset, Style::inset, Style::inset, Style::inset);
    column->setSpacing(Style::spacing);

    // Created top to bottom: the order of creation is also the keyboard focus order.
    column->addWidget(buildHeader());
    column->addWidget(buildTiles());
    column->addWidget(buildPrelaunchNotice());
    column->addWidget(buildErrorNotice());
    column->addWidget(buildControls());
    m_matrix = new MatrixView(m_radar, this, MatrixView::Rows::inViewFirst);
    m_matrix->setObjectName(QStringLiteral("matrix"));
    m_matrix->setWatchList(m_watchList);
    // The matrix asks for a history window through this callback and leaves the opening to the
    // dashboard, which becomes the parent argument. The time is handed over as a function, so that
    // the history window can ask the radar for the current time whenever it needs it instead of
    // keeping the moment of opening.
    m_matrix->setHistoryRequest([this](History &history, const Store &store) {
        HistoryWindow::showFor(
            history, store, [radar = &radar()] { return radar->currentTime(); }, this);
    });
    m_matrix->setAccessibleName(QStringLiteral("Stores & Modelle"));
    // The one row with a stretch factor: extra height of the window goes to the matrix, while the
    // rows above and below keep their own.
    column->addWidget(m_matrix, 1);
    column->addWidget(buildFooter());
    QLabel *note = plainLabel(
        QStringLiteral("Apple meldet Online-Abholverfügbarkeit. Der freie Verkauf ohne "
                       "Reservierung kann davon abweichen. Nicht abfragbare Daten werden als "
                       "unbekannt angezeigt."),
        Style::font(TextStyle::Caption2), Style::secondary(), this);
    note->setObjectName(QStringLiteral("closingNote"));
    note->setWordWrap(true);
    note->setAccessibleName(note->text());
    column->addWidget(note);

    connect(m_search, &QLineEdit::textChanged, m_matrix, &MatrixView::setSearch);
    connect(m_onlyAvailable, &QCheckBox::toggled, m_matrix, &MatrixView::setOnlyAvailable);
    // The box and the setting are connected both ways without a loop. A click gives
    // toggled(false), then setValue(false), then changed(false), then setChecked(false), which
    // finds the box already off and emits nothing. A change from another window or process enters
    // at changed() and ends in setValue(), which returns because the value is the same.
    connect(m_automaticBox, &QCheckBox::toggled, &m_automatic, &AutomaticSetting::setValue);
    connect(&m_automatic, &AutomaticSetting::changed, m_automaticBox, &QCheckBox::setChecked);
    dashboards().append(this);
    // The action got its stored state in buildControls(), before the connection below existed, so
    // the radar has not heard of it yet. Connecting afterwards also keeps the start from writing
    // the setting back.
    m_radar.setFrugal(m_frugalAction->isChecked());
    connect(m_frugalAction, &QAction::toggled, this, &Dashboard::setFrugalSetting);
    connect(m_refresh, &QPushButton::clicked, this, &Dashboard::refreshNow);

    // Ctrl+R (Command-R on macOS), also the menu command on macOS. It is enabled exactly when
    // the button is, so that it never refreshes what the button could not.
    m_refreshAction = new QAction(QStringLiteral("Aktualisieren"), this);
    m_refreshAction->setObjectName(QStringLiteral("refreshAction"));
    // With the platform's Refresh key (F5) beside it.
    QList<QKeySequence> refreshKeys{QKeySequence(Qt::CTRL | Qt::Key_R)};
    // The platform's list may itself hold Ctrl+R, which is already in; a key is added once.
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Refresh)) {
        if (!refreshKeys.contains(key))
            refreshKeys.append(key);
    }
    m_refreshAction->setShortcuts(refreshKeys);
    m_refreshAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_refreshAction, &QAction::triggered, this, [this] {
        if (m_refresh->isEnabled())
            refreshNow();
    });
    // A shortcut works only for an action that belongs to a widget; added here, it holds
    // throughout this window, whichever control has the focus.
    addAction(m_refreshAction);

    // The platform's Find (Ctrl+F) goes to the search field, its text selected for a new search.
    auto *find = new QAction(QStringLiteral("Suchen"), this);
    find->setObjectName(QStringLiteral("findAction"));
    find->setShortcuts(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    addAction(find);

    Radar *radar = &m_radar;
    // The radar's clock also decides when the launch has come. The labels are rewritten just when
    // live() differs from the state last shown, whereas the count is asked for at each tick,
    // because readings grow stale with time even when no new ones arrive.
    connect(radar, &Radar::nowChanged, this, [this] {
        if (m_radar.live() != m_live) {
            m_live = m_radar.live();
            showLive();
        }
        showAvailable();
    });
    connect(radar, &Radar::pickupsChanged, this, &Dashboard::showAvailable);
    connect(radar, &Radar::lastAttemptChanged, this, &Dashboard::showLastAttempt);
    connect(radar, &Radar::outcomeChanged, this, &Dashboard::showError);
    connect(radar, &Radar::failuresChanged, this, &Dashboard::showError);
    // The error notice also names the time of the next automatic attempt, so it follows the loop's
    // interval and the automatic setting as well as the radar.
    connect(&loop(), &RefreshLoop::intervalChanged, this, &Dashboard::showError);
    connect(&m_automatic, &AutomaticSetting::changed, this, &Dashboard::showError);
    // The button changes at both ends of a refresh. showError() returns at once at the start and
    // does its work at the end, when the radar is no longer busy.
    connect(radar, &Radar::busyChanged, this, [this] {
        showRefreshButton();
        showError();
    });
    // The counter is on the button only during a refresh; a reset of the numbers while idle needs
    // no redraw.
    connect(radar, &Radar::completedChanged, this, [this] {
        if (m_radar.busy())
            showRefreshButton();
    });
    connect(radar, &Radar::plannedChanged, this, [this] {
        if (m_radar.busy())
            showRefreshButton();
    });

    // The signals tell of changes alone, so the state at the start is shown by hand. showLive()
    // also covers the available count and the refresh button.
    showLive();
    showLastAttempt();
    showError();
}

Radar &Dashboard::radar() const
{
    return m_radar;
}

RefreshLoop &Dashboard::loop() const
{
    return m_session.loop();
}

QWidget *Dashboard::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(headerSpacing);

    auto *mark = new DuoMark(markSize, header);
    mark->setObjectName(QStringLiteral("productMark"));
    row->addWidget(mark, 0, Qt::AlignVCenter);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    QLabel *title = plainLabel(QStringLiteral("Abholscout"),
                               Style::systemFont(31, QFont::Bold, true), Style::ink(), header);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleName(title->text());
    QLabel *subtitle =
        plainLabel(QStringLiteral("Alle Apple Stores in Deutschland. Auf einen Blick."),
                   Style::font(TextStyle::Body), Style::secondary(), header);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setAccessibleName(subtitle->text());
    titles->addWidget(title, 0, Qt::AlignLeft);
    titles->addWidget(subtitle, 0, Qt::AlignLeft);
    row->addLayout(titles);
    row->setAlignment(titles, Qt::AlignVCenter);
    row->addStretch(1);

    auto *status = new QVBoxLayout;
    status->setSpacing(7);
    // Symbol and text stay empty here: showLive() sets them, since they differ before and after
    // the launch.
    m_headerLabel =
        new SymbolLabel(QString(), QString(), Style::font(TextStyle::Callout, QFont::DemiBold),
                        Style::blue(), header);
    m_headerLabel->setObjectName(QStringLiteral("headerLabel"));
    QLabel *range = plainLabel(CatalogueText::range(m_radar.catalogue()),
                               Style::font(TextStyle::Caption), Style::secondary(), header);
    range->setObjectName(QStringLiteral("headerCaption"));
    range->setAccessibleName(range->text());
    status->addWidget(m_headerLabel, 0, Qt::AlignRight);
    status->addWidget(range, 0, Qt::AlignRight);
    row->addLayout(status);
    // Aligning the nested layout in the row centres the two lines as a block beside the mark,
    // instead of stretching them over the header's height.
    row->setAlignment(status, Qt::AlignVCenter);
    return header;
}

QWidget *Dashboard::buildTiles()
{
    auto *tiles = new QWidget(this);
    tiles->setObjectName(QStringLiteral("tiles"));
    auto *row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(tilesSpacing);
    const Catalogue &catalogue = m_radar.catalogue();
    // The first two tiles show sizes of the catalogue and are not touched again. The third gets
    // its title, symbol and value from showLive() and showAvailable(), the fourth its value from
    // showLastAttempt().
    m_tiles[0] =
        new MetricTile(CatalogueText::twoDigits(qsizetype(catalogue.stores.size())),
                       QStringLiteral("Apple Stores"), QStringLiteral("building.2"), tiles);
    m_tiles[1] =
        new MetricTile(CatalogueText::twoDigits(qsizetype(catalogue.variants.size())),
                       QStringLiteral("Modellvarianten"), QStringLiteral("square.grid.2x2"), tiles);
    m_tiles[2] = new MetricTile(QString(), QString(), QString(), tiles);
    m_tiles[3] = new MetricTile(QString(), QStringLiteral("Letzte API-Abfrage"),
                                QStringLiteral("clock"), tiles);
    for (int i = 0; i < 4; ++i) {
        m_tiles[i]->setObjectName(QStringLiteral("tile%1").arg(i + 1));
        row->addWidget(m_tiles[i], 1, Qt::AlignVCenter);
    }
    return tiles;
}

QWidget *Dashboard::buildPrelaunchNotice()
{
    auto *notice = new RoundedPanel(Style::withAlpha(Style::blue(), 0.065), 14, this);
    m_prelaunchNotice = notice;
    notice->setObjectName(QStringLiteral("prelaunchNotice"));
    // Announced once, by its headline and its text.
    Accessibility::presentAsOne(notice, QAccessible::StaticText);
    auto *row = new QHBoxLayout(notice);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    const QFont title3 = Style::font(TextStyle::Title3);
    const int size = symbolSize(title3);
    auto *icon = new SymbolView(QStringLiteral("info.circle.fill"), Style::blue(), size, notice);
    icon->setObjectName(QStringLiteral("symbol"));
    // At least as tall as a line of the Title3 font, so that the symbol sits beside the first line
    // of text when the headline or the detail wraps.
    icon->setFixedSize(size, qMax(size, QFontMetrics(title3).height()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    const Catalogue &catalogue = m_radar.catalogue();
    QLabel *headline =
        plainLabel(QStringLiteral("Die Store-Abfrage startet automatisch am %1.")
                       .arg(CatalogueText::date(catalogue.launch)),
                   Style::font(TextStyle::Callout, QFont::DemiBold), Style::ink(), notice);
    headline->setObjectName(QStringLiteral("prelaunchTitle"));
    headline->setWordWrap(true);
    QLabel *detail = plainLabel(
        QStringLiteral("Bis dahin sind alle %1 Stores bereits sichtbar. Sobald Apple Bestände "
                       "bereitstellt, erscheinen hier die %2 Varianten je Store.")
            .arg(QString::number(catalogue.stores.size()),
                 CatalogueText::countWord(qsizetype(catalogue.variants.size()))),
        Style::font(TextStyle::Callout), Style::secondary(), notice);
    detail->setObjectName(QStringLiteral("prelaunchText"));
    detail->setWordWrap(true);
    texts->addWidget(headline);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignTop);
    notice->setAccessibleName(headline->text());
    notice->setAccessibleDescription(detail->text());
    return notice;
}

QWidget *Dashboard::buildErrorNotice()
{
    auto *notice = new RoundedPanel(Style::withAlpha(Style::orange(), 0.07), 12, this);
    m_errorNotice = notice;
    notice->setObjectName(QStringLiteral("errorNotice"));
    // Announced once: the notice as its name, why the refresh fell short as its description.
    Accessibility::presentAsOne(notice, QAccessible::StaticText);
    auto *column = new QVBoxLayout(notice);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(3);
    const QFont callout = Style::font(TextStyle::Callout);
    m_errorLabel = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(), callout,
                                   Style::orange(), notice);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->textLabel()->setObjectName(QStringLiteral("errorText"));
    column->addWidget(m_errorLabel);
    // The reason, in secondary text under the notice's text (past the symbol).
    m_errorReason =
        plainLabel(QString(), Style::font(TextStyle::Caption), Style::secondary(), notice);
    m_errorReason->setObjectName(QStringLiteral("errorReason"));
    m_errorReason->setWordWrap(true);
    // Lets the user mark the reason with the mouse and copy it.
    m_errorReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The left margin is the symbol's width plus 0.45 of the font's pixel size: for a font of 12
    // pixels, 5.4 rounded to 5. This relies on a font sized in pixels, as pixelSize() gives -1 for
    // one sized in points.
    m_errorReason->setContentsMargins(symbolSize(callout) + qRound(callout.pixelSize() * 0.45), 0,
                                      0, 0);
    // Hidden explicitly, so that showError() can compare isHidden() with whether there is a
    // reason.
    m_errorReason->hide();
    column->addWidget(m_errorReason);
    return notice;
}

QWidget *Dashboard::buildControls()
{
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("controls"));
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(controlsSpacing);

    QLabel *section =
        plainLabel(QStringLiteral("Stores & Modelle"), Style::font(TextStyle::Title3, QFont::Bold),
                   Style::ink(), controls);
    section->setObjectName(QStringLiteral("sectionTitle"));
    section->setAccessibleName(section->text());
    row->addWidget(section, 0, Qt::AlignVCenter);

    m_search = new QLineEdit(controls);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Stadt oder Store suchen"));
    m_search->setAccessibleName(QStringLiteral("Stadt oder Store suchen"));
    m_search->setFixedWidth(searchWidth);
    m_search->setFont(Style::font(TextStyle::Body));
    m_search->setClearButtonEnabled(false);
    // The order of the arg() calls matters. The first fills %1 and %2 together; each later one
    // replaces the lowest marker left, so radius, vertical padding, horizontal padding and focus
    // colour land in %3 to %6.
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                       " padding: %4px %5px; }"
                       "QLineEdit:focus { border: 1px solid %6; }")
            .arg(Style::css(Style::white()), Style::css(Style::fieldBorder()))
            .arg(searchRadius)
            .arg(searchPaddingV)
            .arg(searchPaddingH)
            .arg(Style::css(Style::withAlpha(Style::focus(), 0.9))));
    // Escape in the field empties it, as in the platform's search fields.
    auto *clearSearch = new QAction(m_search);
    clearSearch->setObjectName(QStringLiteral("clearSearch"));
    clearSearch->setShortcut(QKeySequence(Qt::Key_Escape));
    // Escape is taken only while the field itself has the focus; elsewhere in the window the key
    // keeps its meaning. Clearing emits textChanged(), which resets the matrix's search too.
    clearSearch->setShortcutContext(Qt::WidgetShortcut);
    connect(clearSearch, &QAction::triggered, m_search, &QLineEdit::clear);
    m_search->addAction(clearSearch);
    row->addWidget(m_search, 0, Qt::AlignVCenter);

    m_onlyAvailable = new QCheckBox(QStringLiteral("Nur verfügbar"), controls);
    m_onlyAvailable->setObjectName(QStringLiteral("onlyAvailable"));
    m_onlyAvailable->setAccessibleName(m_onlyAvailable->text());
    m_onlyAvailable->setFont(Style::font(TextStyle::Body));
    m_onlyAvailable->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_onlyAvailable, 0, Qt::AlignVCenter);

    row->addStretch(1);

    // Left of "Alle 5 Minuten", and in the focus order after "Nur verfügbar".
    if (m_watchList) {
        // Made only when there is a watch list, which is why setPushDelivery() tests m_bell before
        // using it.
        m_bell = new WatchListButton(*m_watchList, controls);
        m_bell->setObjectName(QStringLiteral("watchListButton"));
        row->addWidget(m_bell, 0, Qt::AlignVCenter);
    }

    m_automaticBox = new QCheckBox(QStringLiteral("Alle 5 Minuten"), controls);
    m_automaticBox->setObjectName(QStringLiteral("automatic"));
    m_automaticBox->setAccessibleName(m_automaticBox->text());
    m_automaticBox->setFont(Style::font(TextStyle::Caption));
    m_automaticBox->setFocusPolicy(Qt::StrongFocus);
    // Set before the constructor connects toggled(), so showing the stored value does not count as
    // a choice by the user.
    m_automaticBox->setChecked(m_automatic.value());
    row->addWidget(m_automaticBox, 0, Qt::AlignVCenter);

    // "Sparsam abfragen" in the controls' menu (the context menu of the row, of "Alle 5 Minuten"
    // and of the button): a setting seldom changed, which takes no place in the row and no step
    // in the focus order.
    m_frugalAction = new QAction(QStringLiteral("Sparsam abfragen"), controls);
    m_frugalAction->setObjectName(QStringLiteral("frugal"));
    m_frugalAction->setCheckable(true);
    m_frugalAction->setChecked(frugalSetting());
    m_frugalAction->setToolTip(QStringLiteral(
        "Postleitzahlen auslassen, deren Stores eine Antwort derselben Abfrage schon enthielt"));
    controls->addAction(m_frugalAction);
    // With this policy Qt builds the context menu from the widget's actions, so adding the action
    // above is all the menu needs.
    controls->setContextMenuPolicy(Qt::ActionsContextMenu);

    m_refresh = new ProminentButton(QStringLiteral("Aktualisieren"), controls);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setAccessibleName(QStringLiteral("Aktualisieren"));
    const QFont buttonFont = Style::font(TextStyle::Body, QFont::Medium);
    m_refresh->setFont(buttonFont);
    const int iconSize = symbolSize(buttonFont) - 2;
    m_refresh->setIcon(refreshIcon(iconSize));
    m_refresh->setIconSize(QSize(iconSize, iconSize));
    // As wide as its widest text, so that the counter neither moves it nor makes the row jump.
    int buttonWidth = 0;
    const QString stores = QString::number(m_radar.catalogue().stores.size());
    // Font and icon must be set before this, as sizeHint() includes both. With 16 stores the texts
    // measured are "16 / 16" and "Aktualisieren". The idle text comes last and so stays on the
    // button.
    for (const QString &text :
         {stores + QStringLiteral(" / ") + stores, QStringLiteral("Aktualisieren")}) {
        m_refresh->setText(text);
        buttonWidth = qMax(buttonWidth, m_refresh->sizeHint().width());
    }
    m_refresh->setFixedWidth(buttonWidth);
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    return controls;
}

QWidget *Dashboard::buildFooter()
{
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    m_footerLabel = new SymbolLabel(QString(), QString(), Style::font(TextStyle::Caption),
                                    Style::secondary(), footer);
    m_footerLabel->setObjectName(QStringLiteral("footerLabel"));
    row->addWidget(m_footerLabel, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_productLink =
        new LinkButton(m_radar.catalogue().product + QStringLiteral(" bei Apple ↗"),
                       MatrixLayout::productPage(m_radar.shop(), m_radar.catalogue()), footer);
    m_productLink->setObjectName(QStringLiteral("productLink"));
    // Always as wide as its text: the footer has room for all of it.
    m_productLink->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_productLink->setFont(Style::font(TextStyle::Caption));
    row->addWidget(m_productLink, 0, Qt::AlignVCenter);
    return footer;
}

QUrl Dashboard::productUrl(const QUrl &shop)
{
    return MatrixLayout::productPage(shop);
}

void Dashboard::startLoop()
{
    // The loop belongs to the session; the dashboard merely passes the request on.
    m_session.startLoop();
}

QString Dashboard::search() const
{
    return m_search->text();
}

bool Dashboard::onlyAvailable() const
{
    return m_onlyAvailable->isChecked();
}

void Dashboard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event comes at each showing, also when a minimised window is restored, so the session
    // may be asked to start its loop more than once. With another LoopStart the owner calls
    // startLoop() itself.
    if (m_loopStart == LoopStart::whenShown)
        startLoop();
}

void Dashboard::refreshNow()
{
    // Nothing is returned here: progress and result come back through the radar's signals.
    m_radar.refresh();
}

void Dashboard::showLive()
{
    // Reads m_live, not the radar, so a caller must update m_live first, as the nowChanged()
    // handler does.
    if (m_live) {
        m_headerLabel->setSymbol(QStringLiteral("dot.radiowaves.left.and.right"));
        m_headerLabel->setText(QStringLiteral("Store-Verfügbarkeit"));
        m_footerLabel->setSymbol(QStringLiteral("network"));
        m_footerLabel->setText(QStringLiteral("Apple API · Aktualisierung bei geöffneter App"));
        m_tiles[2]->setTitle(QStringLiteral("Stores mit Abholung"));
        m_tiles[2]->setSymbol(QStringLiteral("checkmark.circle"));
    } else {
        m_headerLabel->setSymbol(QStringLiteral("calendar"));
        const Instant launch = m_radar.catalogue().launch;
        m_headerLabel->setText(QStringLiteral("Start am ") + CatalogueText::dayAndMonth(launch));
        m_footerLabel->setSymbol(QStringLiteral("checkmark.circle"));
        m_footerLabel->setText(QStringLiteral("Bereit · keine Abfragen vor dem ") +
                               CatalogueText::shortDate(launch));
        m_tiles[2]->setTitle(QStringLiteral("Verfügbarkeitsprüfung ab"));
        m_tiles[2]->setSymbol(QStringLiteral("calendar"));
    }
    // Comes after the tile's new title and in the same call, so that title and value change
    // together.
    showAvailable();
    m_prelaunchNotice->setVisible(!m_live);
    // Before the launch there is no availability to filter by.
    m_onlyAvailable->setEnabled(m_live);
    showRefreshButton();
}

void Dashboard::showAvailable()
{
    // Asked at every tick: the text is built only when what it shows has changed.
    const int shown = m_live ? m_radar.availableStores() : -1;
    if (shown == m_shownAvailable)
        return;
    m_shownAvailable = shown;
    m_tiles[2]->setValue(m_live ? QString::number(shown)
                                : CatalogueText::shortDate(m_radar.catalogue().launch));
}

void Dashboard::showLastAttempt()
{
    // The time is set as finished text, so the tile needs a new call for each attempt;
    // lastAttemptChanged() brings it.
    m_tiles[3]->setValue(lastAttemptText(m_radar.lastAttempt()));
}

void Dashboard::showError()
{
    // A refresh clears the error when it starts and sets it again when it ends. The notice keeps
    // what it shows until then, so that the controls and the matrix below it stay where they are
    // while the refresh runs, and changes at most once, when it ends.
    if (m_radar.busy())
        return;
    const std::optional<QString> error = RefreshNotice::of(m_radar.outcome());
    if (error) {
        // The shop's wait (the button still asks at once) and, after refusals, the automatic
        // refresh's longer interval: the line says until when.
        QString reason = m_radar.failures().summary();
        if (const std::optional<Instant> wait = m_radar.waitUntil())
            reason = RefreshNotice::withShopWait(reason, *wait);
        if (const std::optional<Instant> next = loop().backedOffUntil())
            reason = RefreshNotice::withNextAttempt(reason, *next);
        m_errorLabel->setText(*error);
        m_errorLabel->setAccessibleDescription(reason);
        // Unchanged text and visibility are left alone, as several signals can lead here for one
        // outcome.
        if (m_errorReason->text() != reason)
            m_errorReason->setText(reason);
        // True when the label's state is wrong: hidden with a reason to show, or shown without
        // one. isHidden() is asked because isVisible() is also false while the notice or the
        // window around the label is hidden.
        if (m_errorReason->isHidden() != reason.isEmpty())
            m_errorReason->setVisible(!reason.isEmpty());
        m_errorNotice->setAccessibleName(*error);
        m_errorNotice->setAccessibleDescription(reason);
    }
    // Wrong when hidden with an error, or shown without one. Without an error the old texts stay
    // in the hidden notice and are overwritten by the next one.
    if (m_errorNotice->isHidden() == error.has_value())
        m_errorNotice->setVisible(error.has_value());
}

void Dashboard::showRefreshButton()
{
    const bool busy = m_radar.busy();
    // "N / 16": the queries done of those planned, one per location unless a frugal refresh
    // leaves some out.
    m_refresh->setText(busy ? QStringLiteral("%1 / %2").arg(QString::number(m_radar.completed()),
                                                            QString::number(m_radar.planned()))
                            : QStringLiteral("Aktualisieren"));
    // The accessible name stays "Aktualisieren" throughout, so the counter is given as the
    // description and emptied when the refresh ends.
    m_refresh->setAccessibleDescription(busy ? m_refresh->text() : QString());

    const bool enabled = m_live && !busy;
    // Set before the early return, so the shortcut is brought in line on each call even when the
    // button already is.
    m_refreshAction->setEnabled(enabled);
    // Counter updates end here; what follows handles the focus and is meant for a change of the
    // enabled state.
    if (enabled == m_refresh->isEnabled())
        return;
    // Must be read before setEnabled(): disabling a button that has the focus takes the focus from
    // it.
    const bool hadFocus = m_refresh->hasFocus();
    m_refresh->setEnabled(enabled);
    if (hadFocus) {
        // Disabled, the button hands the focus on to the next control, the matrix, where the
        // next key would move its cursor or open a store's page. Nothing holds the focus while
        // the button cannot be pressed, and the button takes it back when it can.
        if (QWidget *next = window()->focusWidget())
            next->clearFocus();
        // Remembered until the button is enabled again. Pressing it with the keyboard thus runs:
        // focus noted, button disabled, focus cleared, refresh, button enabled, focus back, and
        // the key can be pressed again.
        m_refreshWantsFocus = true;
    } else if (enabled && m_refreshWantsFocus) {
        // Dropped even when the focus is elsewhere by now, so that a later refresh does not pull
        // it back unasked.
        m_refreshWantsFocus = false;
        // Unless the user has put the focus somewhere in the meantime.
        if (!window()->focusWidget())
            m_refresh->setFocus(Qt::OtherFocusReason);
    }
}

void Dashboard::setHistory(History *history)
{
    // The dashboard keeps no history of its own; the matrix holds it and hands it back through the
    // request set in the constructor.
    m_matrix->setHistory(history);
}

void Dashboard::setPushDelivery(PushDelivery *delivery)
{
    // Without a watch list there is no bell, and the delivery is ignored. The bell also gets the
    // product page, the same address as the footer's link.
    if (m_bell)
        m_bell->setPushDelivery(delivery,
                                MatrixLayout::productPage(m_radar.shop(), m_radar.catalogue()));
}
