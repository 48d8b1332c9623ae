#include "ui/abholscoutapp.h"

#include <QApplication>
#include <QMainWindow>

namespace AbholscoutApp {

int run(int argc, char **argv, const QUrl &shop)
{
    Q_UNUSED(shop);
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Abholscout"));
    window.resize(1300, 950);
    window.show();
    return app.exec();
}

} // namespace AbholscoutApp
