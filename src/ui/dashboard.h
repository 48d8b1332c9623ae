#pragma once

#include "model/catalogue.h"
#include "model/instant.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class AutomaticSetting;
class History;
class LinkButton;
class MatrixView;
class MetricTile;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class ProminentButton;
class PushDelivery;
class Radar;
class RefreshLoop;
class SymbolLabel;
class WatchList;
class WatchListButton;
class WindowSession;

// The window's content: header, status tiles, notices, controls, the availability matrix,
// footer and closing note, all drawn from the tracker of its window's session. Each region listens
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
    static constexpr int searchRadius = 6;   // points, corners of the search field
    static constexpr int searchPaddingV = 3; // points between its border and its text
    static constexpr int searchPaddingH = 7;
    static constexpr int markSize = 72;

    // Shows `session`'s tracker, which must outlive the dashboard. With a watch list, the
    // controls row has the bell that edits it. Every count and date shown follows the
    // tracker's catalogue.
    Dashboard(WindowSession &session, AutomaticSetting &automatic,
              LoopStart loopStart = LoopStart::whenShown, WatchList *watchList = nullptr,
              QWidget *parent = nullptr);
    ~Dashboard() override;

    WindowSession &session() const { return m_session; }
    Radar &radar() const;
    RefreshLoop &loop() const;
    // Starts the session's automatic refresh loop; later calls do nothing.
    void startLoop();

    // The process's history, for the cells' tooltip line and their "Verlauf …" entry.
    void setHistory(History *history);

    // The process's pushes: the bell's popup then lists the push targets and sends their test
    // (leading to the product's page in this window's shop) through `delivery`, which must
    // outlive the dashboard. Before the popup is first opened; nothing without a watch list.
    void setPushDelivery(PushDelivery *delivery);

    // "Aktualisieren" as a command (Ctrl+R), for the window's menu.
    QAction *refreshAction() const { return m_refreshAction; }
    // "Sparsam abfragen" (checkable), in the controls' context menu; for the window's menu too.
    QAction *frugalAction() const { return m_frugalAction; }

    QString search() const;
    bool onlyAvailable() const;

    // "Sparsam abfragen", kept in the settings (SettingsKeys::frugal), one value for every
    // window of the process: each one's check box and tracker follow a change made in another.
    static bool frugalSetting();
    static void setFrugalSetting(bool frugal);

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

    WindowSession &m_session;
    Radar &m_radar;
    AutomaticSetting &m_automatic;
    WatchList *m_watchList;
    LoopStart m_loopStart;
    bool m_live = false;
    int m_shownAvailable = -2; // what tile 3 shows: a count, -1 before the launch, -2 nothing yet
    bool m_refreshWantsFocus = false; // the refresh button lost the focus by being disabled

    SymbolLabel *m_headerLabel = nullptr;
    MetricTile *m_tiles[4] = {};
    QWidget *m_prelaunchNotice = nullptr;
    QWidget *m_errorNotice = nullptr;
    SymbolLabel *m_errorLabel = nullptr;
    QLabel *m_errorReason = nullptr; // why the refresh fell short
    QLineEdit *m_search = nullptr;
    QCheckBox *m_onlyAvailable = nullptr;
    WatchListButton *m_bell = nullptr;
    QCheckBox *m_automaticBox = nullptr;
    QAction *m_frugalAction = nullptr; // "Sparsam abfragen" in the controls' menu
    ProminentButton *m_refresh = nullptr;
    MatrixView *m_matrix = nullptr;
    SymbolLabel *m_footerLabel = nullptr;
    LinkButton *m_productLink = nullptr;
    QAction *m_refreshAction = nullptr;
};
