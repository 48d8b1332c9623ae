#pragma once

#include "model/instant.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class AutomaticSetting;
class LinkButton;
class MatrixView;
class MetricTile;
class QCheckBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QShortcut;
class Radar;
class RefreshLoop;
class SymbolView;

// A symbol followed by a text, both in one colour, the way the window labels a status.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString &symbol, const QString &text, const QFont &font,
                const QColor &color, QWidget *parent = nullptr);

    QString symbol() const;
    QString text() const;
    // Both repaint only when the value differs from the current one.
    void setSymbol(const QString &symbol);
    void setText(const QString &text);
    void setWordWrap(bool wrap);
    QLabel *textLabel() const { return m_text; }

private:
    SymbolView *m_icon;
    QLabel *m_text;
};

// The window's content: header, status tiles, notices, controls, the availability matrix,
// footer and closing note, all drawn from the dashboard's own tracker. Each region listens
// only to the tracker signals of what it shows and repaints only what changed, so the loop's
// one-second tick costs nothing while nothing visible changes.
class Dashboard : public QWidget
{
    Q_OBJECT
public:
    // Whether the automatic refresh loop starts the first time the dashboard is shown (the
    // window) or only on startLoop() (tests that drive the tracker themselves).
    enum class LoopStart { whenShown, manually };

    static constexpr int headerSpacing = 16;
    static constexpr int tilesSpacing = 12;
    static constexpr int controlsSpacing = 18;
    static constexpr int searchWidth = 235;
    static constexpr int markSize = 72;

    Dashboard(QNetworkAccessManager &network, const QUrl &shop, const QString &cachePath,
              Clock clock, AutomaticSetting &automatic, LoopStart loopStart = LoopStart::whenShown,
              QWidget *parent = nullptr);
    // Stops the loop, which winds its own refresh down (cache saved, busy false); a refresh
    // started by the button runs to its end.
    ~Dashboard() override;

    Radar &radar() const { return *m_radar; }
    RefreshLoop &loop() const { return *m_loop; }
    // Starts the automatic refresh loop; later calls do nothing.
    void startLoop();

    QString search() const;
    bool onlyAvailable() const;

    // The product's shop page under the shop's base address, without user name and password.
    static QUrl productUrl(const QUrl &shop);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildTiles();
    QWidget *buildPrelaunchNotice();
    QWidget *buildErrorNotice();
    QWidget *buildControls();
    QWidget *buildFooter();

    void refreshNow();
    void showLive();        // everything that depends on live() alone
    void showAvailable();   // third tile's value while live
    void showLastAttempt(); // fourth tile
    void showError();
    void showRefreshButton();

    std::unique_ptr<Radar> m_radar;
    std::unique_ptr<RefreshLoop> m_loop;
    AutomaticSetting &m_automatic;
    LoopStart m_loopStart;
    bool m_loopStarted = false;
    bool m_live = false;

    SymbolLabel *m_headerLabel = nullptr;
    MetricTile *m_tiles[4] = {};
    QWidget *m_prelaunchNotice = nullptr;
    QWidget *m_errorNotice = nullptr;
    SymbolLabel *m_errorLabel = nullptr;
    QLineEdit *m_search = nullptr;
    QCheckBox *m_onlyAvailable = nullptr;
    QCheckBox *m_automaticBox = nullptr;
    QPushButton *m_refresh = nullptr;
    MatrixView *m_matrix = nullptr;
    SymbolLabel *m_footerLabel = nullptr;
    LinkButton *m_productLink = nullptr;
    QShortcut *m_refreshShortcut = nullptr;
};
