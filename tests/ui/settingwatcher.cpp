// settingwatcher FOLDER: keeps its settings below FOLDER, as the tests do, and follows the
// "automatic" setting as a window does: for each line on standard input one tick's value,
// AutomaticSetting::current(), printed as "true" or "false". Ends with its input. The second
// process of tst_dashboard, which can run it where it may not read the settings folder.
#include "support/testsettings.h"
#include "ui/automaticsetting.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 2;
    useTestSettings(app.arguments().at(1));
    AutomaticSetting automatic;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        if (c != '\n')
            continue;
        std::puts(automatic.current() ? "true" : "false");
        std::fflush(stdout);
    }
    return 0;
}
