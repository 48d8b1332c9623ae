#include "ui/dashboard.h"

#include "model/instant.h"
#include "service/shopaddress.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"
#include "ui/automaticsetting.h"
#include "ui/cellstate.h"
#include "ui/duomark.h"
#include "ui/linkbutton.h"
#include "ui/matrixview.h"
#include "ui/metrictile.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QSizePolicy>
#include <QVBoxLayout>

using Style::TextStyle;

namespace {

const QString productPath = QStringLiteral("/de/shop/buy-iphone/iphone-duo");

// A symbol drawn in a text style is a little taller than the style's letters.
int symbolSizeFor(const QFont &font)
{
    return qRound(font.pixelSize() * 1.25);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color,
                  QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// A region laid on a rounded rectangle of one fill colour.
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(const QColor &fill, qreal radius, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_radius(radius)
    {
    }

protected:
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
    if (!lastAttempt)
        return QStringLiteral("—");
    // Hours and minutes in the user's locale, as the cells show their readings' times.
    return cellTimeText(*lastAttempt);
}

QIcon refreshIcon(int size)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        const QString name = QStringLiteral("arrow.clockwise");
        icon.addPixmap(Symbols::pixmap(name, Style::white(), size, ratio), QIcon::Normal);
        icon.addPixmap(Symbols::pixmap(name, Style::withAlpha(Style::ink(), 0.35), size, ratio),
                       QIcon::Disabled);
    }
    return icon;
}

} // namespace

// --- SymbolLabel ---------------------------------------------------------------------------

SymbolLabel::SymbolLabel(const QString &symbol, const QString &text, const QFont &font,
                         const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    const int size = symbolSizeFor(font);
    const int lineHeight = QFontMetrics(font).height();
    m_icon = new SymbolView(symbol, color, size, this);
    m_icon->setObjectName(QStringLiteral("symbol"));
    // As tall as one line of text, so that the symbol sits on the first line when wrapping.
    m_icon->setFixedSize(size, qMax(size, lineHeight));
    m_text = makeLabel(text, font, color, this);
    m_text->setObjectName(QStringLiteral("text"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(font.pixelSize() * 0.45));
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setAccessibleName(text);
}

QString SymbolLabel::symbol() const
{
    return m_icon->symbol();
}

QString SymbolLabel::text() const
{
    return m_text->text();
}

void SymbolLabel::setSymbol(const QString &symbol)
{
    m_icon->setSymbol(symbol, m_icon->color());
}

void SymbolLabel::setText(const QString &text)
{
    if (m_text->text() == text)
        return;
    m_text->setText(text);
    setAccessibleName(text);
}

void SymbolLabel::setWordWrap(bool wrap)
{
    m_text->setWordWrap(wrap);
    if (QLayout *row = layout())
        row->setAlignment(m_text, wrap ? Qt::AlignTop : Qt::AlignVCenter);
}

// --- Dashboard -----------------------------------------------------------------------------

Dashboard::Dashboard(QNetworkAccessManager &network, const QUrl &shop, const QString &cachePath,
                     Clock clock, AutomaticSetting &automatic, LoopStart loopStart,
                     QWidget *parent)
    : QWidget(parent),
      m_radar(std::make_unique<Radar>(network, shop, cachePath, std::move(clock))),
      m_loop(std::make_unique<RefreshLoop>(*m_radar, [&automatic] { return automatic.value(); })),
      m_automatic(automatic), m_loopStart(loopStart), m_live(m_radar->live())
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
    m_matrix = new MatrixView(*m_radar, this);
    m_matrix->setObjectName(QStringLiteral("matrix"));
    m_matrix->setAccessibleName(QStringLiteral("Stores & Modelle"));
    column->addWidget(m_matrix, 1);
    column->addWidget(buildFooter());
    QLabel *note = makeLabel(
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
    connect(m_automaticBox, &QCheckBox::toggled, &m_automatic, &AutomaticSetting::setValue);
    connect(&m_automatic, &AutomaticSetting::changed, m_automaticBox, &QCheckBox::setChecked);
    connect(m_refresh, &QPushButton::clicked, this, &Dashboard::refreshNow);

    // Command-R on macOS. A disabled button must not refresh, so the shortcut asks it first.
    m_refreshShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    m_refreshShortcut->setContext(Qt::WindowShortcut);
    connect(m_refreshShortcut, &QShortcut::activated, this, [this] {
        if (m_refresh->isEnabled())
            refreshNow();
    });

    Radar *radar = m_radar.get();
    connect(radar, &Radar::nowChanged, this, [this] {
        if (m_radar->live() != m_live) {
            m_live = m_radar->live();
            showLive();
        }
        showAvailable();
    });
    connect(radar, &Radar::pickupsChanged, this, &Dashboard::showAvailable);
    connect(radar, &Radar::lastAttemptChanged, this, &Dashboard::showLastAttempt);
    connect(radar, &Radar::errorChanged, this, &Dashboard::showError);
    connect(radar, &Radar::busyChanged, this, &Dashboard::showRefreshButton);
    connect(radar, &Radar::completedChanged, this, [this] {
        if (m_radar->busy())
            showRefreshButton();
    });

    showLive();
    showLastAttempt();
    showError();
}

Dashboard::~Dashboard()
{
    // A refresh of the loop winds down here: requests aborted, cache saved, busy false.
    m_loop->stop();
    // The child views read the tracker: take them down while it still exists.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    if (m_radar->busy()) {
        // A refresh from the button is never cancelled: the tracker outlives its window until
        // that refresh has saved the cache (or the network manager goes away).
        Radar *radar = m_radar.release();
        radar->setParent(&radar->network());
        connect(radar, &Radar::refreshFinished, radar, &QObject::deleteLater);
    }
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
    QLabel *title = makeLabel(QStringLiteral("Abholscout"),
                              Style::systemFont(31, QFont::Bold, true), Style::ink(), header);
    title->setObjectName(QStringLiteral("title"));
    title->setAccessibleName(title->text());
    QLabel *subtitle = makeLabel(QStringLiteral("Alle Apple Stores in Deutschland. Auf einen Blick."),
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
    m_headerLabel = new SymbolLabel(QString(), QString(),
                                    Style::font(TextStyle::Callout, QFont::DemiBold),
                                    Style::blue(), header);
    m_headerLabel->setObjectName(QStringLiteral("headerLabel"));
    QLabel *range = makeLabel(QStringLiteral("Sternenweiß & Nachthimmel · 256 GB bis 2 TB"),
                              Style::font(TextStyle::Caption), Style::secondary(), header);
    range->setObjectName(QStringLiteral("headerCaption"));
    range->setAccessibleName(range->text());
    status->addWidget(m_headerLabel, 0, Qt::AlignRight);
    status->addWidget(range, 0, Qt::AlignRight);
    row->addLayout(status);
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
    m_tiles[0] = new MetricTile(QStringLiteral("16"), QStringLiteral("Apple Stores"),
                                QStringLiteral("building.2"), tiles);
    m_tiles[1] = new MetricTile(QStringLiteral("08"), QStringLiteral("Modellvarianten"),
                                QStringLiteral("square.grid.2x2"), tiles);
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
    auto *row = new QHBoxLayout(notice);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);

    const QFont title3 = Style::font(TextStyle::Title3);
    const int size = symbolSizeFor(title3);
    auto *icon = new SymbolView(QStringLiteral("info.circle.fill"), Style::blue(), size, notice);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setFixedSize(size, qMax(size, QFontMetrics(title3).height()));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *headline = makeLabel(QStringLiteral("Die Store-Abfrage startet automatisch am 23.10.2026."),
                                 Style::font(TextStyle::Callout, QFont::DemiBold), Style::ink(),
                                 notice);
    headline->setObjectName(QStringLiteral("prelaunchTitle"));
    headline->setWordWrap(true);
    QLabel *detail = makeLabel(
        QStringLiteral("Bis dahin sind alle 16 Stores bereits sichtbar. Sobald Apple Bestände "
                       "bereitstellt, erscheinen hier die acht Varianten je Store."),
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
    auto *row = new QHBoxLayout(notice);
    row->setContentsMargins(12, 12, 12, 12);
    m_errorLabel = new SymbolLabel(QStringLiteral("exclamationmark.triangle"), QString(),
                                   Style::font(TextStyle::Callout), Style::orange(), notice);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->textLabel()->setObjectName(QStringLiteral("errorText"));
    row->addWidget(m_errorLabel, 1);
    return notice;
}

QWidget *Dashboard::buildControls()
{
    auto *controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("controls"));
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(controlsSpacing);

    QLabel *section = makeLabel(QStringLiteral("Stores & Modelle"),
                                Style::font(TextStyle::Title3, QFont::Bold), Style::ink(),
                                controls);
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
    m_search->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid rgba(20, 31, 51, 0.18);"
        " border-radius: 6px; padding: 3px 7px; }"
        "QLineEdit:focus { border: 1px solid rgba(0, 122, 255, 0.9); }"));
    row->addWidget(m_search, 0, Qt::AlignVCenter);

    m_onlyAvailable = new QCheckBox(QStringLiteral("Nur verfügbar"), controls);
    m_onlyAvailable->setObjectName(QStringLiteral("onlyAvailable"));
    m_onlyAvailable->setAccessibleName(m_onlyAvailable->text());
    m_onlyAvailable->setFont(Style::font(TextStyle::Body));
    m_onlyAvailable->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(m_onlyAvailable, 0, Qt::AlignVCenter);

    row->addStretch(1);

    m_automaticBox = new QCheckBox(QStringLiteral("Alle 5 Minuten"), controls);
    m_automaticBox->setObjectName(QStringLiteral("automatic"));
    m_automaticBox->setAccessibleName(m_automaticBox->text());
    m_automaticBox->setFont(Style::font(TextStyle::Caption));
    m_automaticBox->setFocusPolicy(Qt::StrongFocus);
    m_automaticBox->setChecked(m_automatic.value());
    row->addWidget(m_automaticBox, 0, Qt::AlignVCenter);

    m_refresh = new QPushButton(QStringLiteral("Aktualisieren"), controls);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setAccessibleName(QStringLiteral("Aktualisieren"));
    m_refresh->setFocusPolicy(Qt::StrongFocus);
    m_refresh->setAutoDefault(false);
    const QFont buttonFont = Style::font(TextStyle::Body, QFont::Medium);
    m_refresh->setFont(buttonFont);
    const int iconSize = symbolSizeFor(buttonFont) - 2;
    m_refresh->setIcon(refreshIcon(iconSize));
    m_refresh->setIconSize(QSize(iconSize, iconSize));
    // A filled button in the accent colour; the 2-point border only shows as the focus ring.
    m_refresh->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(0, 122, 255); color: white; border: 2px solid transparent;"
        " border-radius: 7px; padding: 3px 12px 3px 10px; }"
        "QPushButton:hover { background: rgb(18, 132, 255); }"
        "QPushButton:pressed { background: rgb(0, 100, 214); }"
        "QPushButton:focus { border-color: rgba(255, 255, 255, 0.75); }"
        "QPushButton:disabled { background: rgba(20, 31, 51, 0.09);"
        " color: rgba(20, 31, 51, 0.38); }"));
    // Wide enough for its longest text, so that the counter does not make the row jump.
    const QFontMetrics metrics(buttonFont);
    m_refresh->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("Aktualisieren"))
                               + iconSize + 4 + 12 + 10 + 4 + 8);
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
    m_productLink = new LinkButton(QStringLiteral("iPhone Duo bei Apple ↗"),
                                   productUrl(m_radar->shop()), footer);
    m_productLink->setObjectName(QStringLiteral("productLink"));
    // Always as wide as its text: the footer has room for all of it.
    m_productLink->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_productLink->setFont(Style::font(TextStyle::Caption));
    row->addWidget(m_productLink, 0, Qt::AlignVCenter);
    return footer;
}

QUrl Dashboard::productUrl(const QUrl &shop)
{
    return ShopAddress::linkTo(shop, productPath);
}

void Dashboard::startLoop()
{
    if (m_loopStarted)
        return;
    m_loopStarted = true;
    m_loop->start();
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
    if (m_loopStart == LoopStart::whenShown)
        startLoop();
}

void Dashboard::refreshNow()
{
    m_radar->refresh();
}

void Dashboard::showLive()
{
    if (m_live) {
        m_headerLabel->setSymbol(QStringLiteral("dot.radiowaves.left.and.right"));
        m_headerLabel->setText(QStringLiteral("Store-Verfügbarkeit"));
        m_footerLabel->setSymbol(QStringLiteral("network"));
        m_footerLabel->setText(QStringLiteral("Apple API · Aktualisierung bei geöffneter App"));
        m_tiles[2]->setTitle(QStringLiteral("Stores mit Abholung"));
        m_tiles[2]->setSymbol(QStringLiteral("checkmark.circle"));
    } else {
        m_headerLabel->setSymbol(QStringLiteral("calendar"));
        m_headerLabel->setText(QStringLiteral("Start am 23. Oktober"));
        m_footerLabel->setSymbol(QStringLiteral("checkmark.circle"));
        m_footerLabel->setText(QStringLiteral("Bereit · keine Abfragen vor dem 23.10."));
        m_tiles[2]->setTitle(QStringLiteral("Verfügbarkeitsprüfung ab"));
        m_tiles[2]->setSymbol(QStringLiteral("calendar"));
    }
    showAvailable();
    m_prelaunchNotice->setVisible(!m_live);
    m_onlyAvailable->setEnabled(m_live);
    showRefreshButton();
}

void Dashboard::showAvailable()
{
    m_tiles[2]->setValue(m_live ? QString::number(m_radar->availableStores())
                                : QStringLiteral("23.10."));
}

void Dashboard::showLastAttempt()
{
    m_tiles[3]->setValue(lastAttemptText(m_radar->lastAttempt()));
}

void Dashboard::showError()
{
    const std::optional<QString> &error = m_radar->error();
    if (error)
        m_errorLabel->setText(*error);
    m_errorNotice->setVisible(error.has_value());
}

void Dashboard::showRefreshButton()
{
    const bool busy = m_radar->busy();
    // " / 16" is fixed text: the number of stores the button speaks of.
    m_refresh->setText(busy ? QString::number(m_radar->completed()) + QStringLiteral(" / 16")
                            : QStringLiteral("Aktualisieren"));
    m_refresh->setAccessibleDescription(busy ? m_refresh->text() : QString());
    m_refresh->setEnabled(m_live && !busy);
}
