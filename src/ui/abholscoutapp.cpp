#include "ui/abholscoutapp.h"

#include "model/appidentity.h"
#include "service/boundedcookiejar.h"
#include "tracker/cachefile.h"
#include "ui/automaticsetting.h"
#include "ui/macwindow.h"
#include "ui/style.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QNetworkAccessManager>

AbholscoutWindows::AbholscoutWindows(QNetworkAccessManager &network, AutomaticSetting &automatic,
                                     Setup setup, QObject *parent)
    : QObject(parent), m_network(network), m_automatic(automatic), m_setup(std::move(setup))
{
}

AbholscoutWindows::~AbholscoutWindows()
{
    // Each deletion shortens m_windows, so go over a copy.
    const QList<QWidget *> open = windows();
    qDeleteAll(open);
}

QWidget *AbholscoutWindows::openWindow()
{
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("abholscoutWindow"));
    window->setWindowTitle(QStringLiteral("Abholscout"));
    Style::applyLightPalette(window);

    auto *dashboard = new Dashboard(m_network, m_setup.shop, m_setup.cachePath, m_setup.clock,
                                    m_automatic, m_setup.loopStart, window);
    window->setCentralWidget(dashboard);
    window->setMinimumSize(Style::minimumWidth, Style::minimumHeight);
    window->resize(Style::defaultWidth, Style::defaultHeight);

    // The standard New Window command: a further window with a dashboard of its own.
    auto *newWindow = new QAction(QStringLiteral("Neues Fenster"), window);
    newWindow->setObjectName(QStringLiteral("newWindow"));
    newWindow->setShortcut(QKeySequence::New);
    newWindow->setShortcutContext(Qt::WindowShortcut);
    connect(newWindow, &QAction::triggered, this, [this] { openWindow(); });
    window->addAction(newWindow);

    m_windows.append(window);
    connect(window, &QObject::destroyed, this, [this] {
        m_windows.removeIf([](const QPointer<QWidget> &w) { return w.isNull(); });
    });
    window->show();
    MacWindow::hideTitleBar(window);
    Q_EMIT windowOpened(window);
    return window;
}

QList<QWidget *> AbholscoutWindows::windows() const
{
    QList<QWidget *> open;
    for (const QPointer<QWidget> &window : m_windows) {
        if (window)
            open.append(window.data());
    }
    return open;
}

Dashboard *AbholscoutWindows::dashboardOf(QWidget *window)
{
    if (auto *main = qobject_cast<QMainWindow *>(window))
        return qobject_cast<Dashboard *>(main->centralWidget());
    return nullptr;
}

namespace AbholscoutApp {

void prepare()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
#ifndef Q_OS_MACOS
    // Fusion and our own palette: the same light look whatever the system theme. macOS keeps
    // its native controls.
    QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    QApplication::setPalette(Style::lightPalette());
}

int run(int argc, char **argv, const QUrl &shop)
{
    QApplication app(argc, argv);
    prepare();

    QNetworkAccessManager network;
    BoundedCookieJar::installOn(network); // the shop's cookies, bounded per host
    AutomaticSetting automatic;
    AbholscoutWindows windows(network, automatic,
                              {shop, CacheFile::defaultPath(), Instants::systemClock()});
    windows.openWindow();
    return app.exec();
}

} // namespace AbholscoutApp
