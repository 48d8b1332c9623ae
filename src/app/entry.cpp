#include "app/entry.h"

#include "app/selftest.h"
#include "service/shopaddress.h"
#include "ui/abholscoutapp.h"

#include "model/appidentity.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace Entry {

bool wantsSelfTest(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && std::strcmp(argv[i], selfTestSwitch) == 0)
            return true;
    }
    return false;
}

int main(int argc, char **argv)
{
    if (wantsSelfTest(argc, argv)) {
        if (const int failed = SelfTest::run())
            return failed;
        std::fputs(SelfTest::passLine, stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::name));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(AppIdentity::version));
    QString problem;
    const std::optional<ShopAddress> shop = ShopAddress::configured(&problem);
    if (!shop) {
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 2;
    }
    return AbholscoutApp::run(argc, argv, shop->url);
}

} // namespace Entry
