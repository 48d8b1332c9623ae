/*
 * Replaces the shop and the home at each startShop() call, while one network manager and one clock
 * stay in use.
 */
#include "support/shopfixture.h"

#include <QNetworkProxy>
#include <QTest>

ShopFixture::ShopFixture()
{
    // Everything stays on this machine, whatever proxy the environment names.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void ShopFixture::startShop(Instant now)
{
    m_shop = std::make_unique<TestShop>();
    // A failed QVERIFY returns from here at once and leaves the clock unset.
    QVERIFY(m_shop->start());
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_clock.set(now);
}

QString ShopFixture::cachePath() const
{
    return m_home->filePath(QStringLiteral("Abholscout/stores-v2.json"));
}
